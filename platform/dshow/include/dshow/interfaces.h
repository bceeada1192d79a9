// The media-graph interfaces: filters, pins, samples and allocators, seeking, events and
// quality control. Method order is that of the published tables.
#pragma once

#include "com/persist.h"
#include "com/variant.h"
#include "dshow/types.h"

// Declares the abstract COM interfaces by which a media graph joins filters, moves samples and is
// controlled. A graph holds filters, a filter hands out its pins, and two pins connect on a media
// type. The upstream pin then settles an allocator through IMemInputPin, takes samples from it and
// passes them to Receive, while IAsyncReader serves pins that pull instead. Callers reach methods
// by table slot, so inserting, removing or reordering one breaks code built against the old
// layout. Success has several codes, so S_FALSE often means "no" and SUCCEEDED alone cannot tell
// it from "yes".
struct IPin;
struct IEnumPins;
struct IEnumFilters;
struct IEnumMediaTypes;
struct IReferenceClock;
struct IMediaSample;
struct IMemAllocator;

struct IEnumPins : IUnknown {
  // The caller releases each pin it receives. With 3 pins left, a count of 4 yields 3 in fetched
  // and S_FALSE, so a loop should test for S_OK. A null fetched is valid only with a count of 1.
  virtual HRESULT Next(ULONG count, IPin** pins, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumPins** clone) = 0;
};

struct IEnumMediaTypes : IUnknown {
  // Each entry is a separate record in task memory, to be freed with DeleteMediaType rather than
  // released like a pin.
  virtual HRESULT Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumMediaTypes** clone) = 0;
};

struct IEnumFilters : IUnknown {
  virtual HRESULT Next(ULONG count, IBaseFilter** filters, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumFilters** clone) = 0;
};

struct IPin : IUnknown {
  // Called on the output pin, which in turn calls ReceiveConnection on the other. A null or
  // partial type leaves the rest to negotiation between the two pins.
  virtual HRESULT Connect(IPin* receive_pin, const AM_MEDIA_TYPE* mt) = 0;
  virtual HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) = 0;
  virtual HRESULT Disconnect() = 0;
  virtual HRESULT ConnectedTo(IPin** pin) = 0;
  // Fills the caller's own record, so only its format block is to be freed, with FreeMediaType.
  // DeleteMediaType would also free the record itself.
  virtual HRESULT ConnectionMediaType(AM_MEDIA_TYPE* mt) = 0;
  virtual HRESULT QueryPinInfo(PIN_INFO* info) = 0;
  virtual HRESULT QueryDirection(PIN_DIRECTION* dir) = 0;
  virtual HRESULT QueryId(LPWSTR* id) = 0;
  // Refusal is S_FALSE, a success code, so compare with S_OK.
  virtual HRESULT QueryAccept(const AM_MEDIA_TYPE* mt) = 0;
  virtual HRESULT EnumMediaTypes(IEnumMediaTypes** e) = 0;
  virtual HRESULT QueryInternalConnections(IPin** pins, ULONG* count) = 0;
  virtual HRESULT EndOfStream() = 0;
  // Arrives outside the streaming thread and must release a thread blocked in Receive or
  // GetBuffer. Waiting here for a lock that thread holds would deadlock. Data is refused until
  // EndFlush.
  virtual HRESULT BeginFlush() = 0;
  virtual HRESULT EndFlush() = 0;
  // Sample times that follow count from this start, so a segment starting at 50,000,000 (5 s) has
  // its first frame stamped near 0.
  virtual HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) = 0;
};

using HEVENT = DWORD_PTR;
using HSEMAPHORE = DWORD_PTR;

struct IReferenceClock : IUnknown {
  virtual HRESULT GetTime(REFERENCE_TIME* time) = 0;
  // One-shot: the event is set when the clock reaches base + stream. Base 50,000,000 and stream
  // 10,000,000 fire at 60,000,000.
  virtual HRESULT AdviseTime(REFERENCE_TIME base, REFERENCE_TIME stream, HEVENT event, DWORD_PTR* cookie) = 0;
  virtual HRESULT AdvisePeriodic(REFERENCE_TIME start, REFERENCE_TIME period, HSEMAPHORE sem, DWORD_PTR* cookie) = 0;
  // Needed to end a periodic advise, which otherwise goes on signalling its semaphore.
  virtual HRESULT Unadvise(DWORD_PTR cookie) = 0;
};

struct IMediaFilter : IPersist {
  virtual HRESULT Stop() = 0;
  virtual HRESULT Pause() = 0;
  // start is the clock time that stands for stream time 0. With start 70,000,000, a sample stamped
  // 20,000,000 is due when the clock reads 90,000,000.
  virtual HRESULT Run(REFERENCE_TIME start) = 0;
  // Waits up to the given time for a pending transition to finish. A transition still under way is
  // reported by a success code other than S_OK.
  virtual HRESULT GetState(DWORD milliseconds, FILTER_STATE* state) = 0;
  virtual HRESULT SetSyncSource(IReferenceClock* clock) = 0;
  virtual HRESULT GetSyncSource(IReferenceClock** clock) = 0;
};

struct IBaseFilter : IMediaFilter {
  virtual HRESULT EnumPins(IEnumPins** e) = 0;
  virtual HRESULT FindPin(LPCWSTR id, IPin** pin) = 0;
  virtual HRESULT QueryFilterInfo(FILTER_INFO* info) = 0;
  // A null graph tells the filter it has left. The filter keeps the pointer without a reference,
  // as the graph already holds the filter and a cycle would keep both alive.
  virtual HRESULT JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) = 0;
  virtual HRESULT QueryVendorInfo(LPWSTR* info) = 0;
};

struct IFilterGraph : IUnknown {
  virtual HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) = 0;
  virtual HRESULT RemoveFilter(IBaseFilter* filter) = 0;
  virtual HRESULT EnumFilters(IEnumFilters** e) = 0;
  virtual HRESULT FindFilterByName(LPCWSTR name, IBaseFilter** filter) = 0;
  virtual HRESULT ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* mt) = 0;
  virtual HRESULT Reconnect(IPin* pin) = 0;
  // Breaks one end only, so the connected pin needs its own call.
  virtual HRESULT Disconnect(IPin* pin) = 0;
  virtual HRESULT SetDefaultSyncSource() = 0;
};

struct IMediaSample : IUnknown {
  virtual HRESULT GetPointer(BYTE** buffer) = 0;
  virtual LONG GetSize() = 0;
  virtual HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) = 0;
  // Null pointers mark the sample as having no time.
  virtual HRESULT SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) = 0;
  virtual HRESULT IsSyncPoint() = 0;
  virtual HRESULT SetSyncPoint(BOOL sync) = 0;
  virtual HRESULT IsPreroll() = 0;
  virtual HRESULT SetPreroll(BOOL preroll) = 0;
  virtual LONG GetActualDataLength() = 0;
  virtual HRESULT SetActualDataLength(LONG length) = 0;
  // Gives a type only when it changes with this sample; otherwise S_FALSE and null. The caller
  // frees the copy with DeleteMediaType.
  virtual HRESULT GetMediaType(AM_MEDIA_TYPE** mt) = 0;
  virtual HRESULT SetMediaType(AM_MEDIA_TYPE* mt) = 0;
  virtual HRESULT IsDiscontinuity() = 0;
  virtual HRESULT SetDiscontinuity(BOOL discontinuity) = 0;
  virtual HRESULT GetMediaTime(LONGLONG* start, LONGLONG* stop) = 0;
  virtual HRESULT SetMediaTime(LONGLONG* start, LONGLONG* stop) = 0;
};

struct IMediaSample2 : IMediaSample {
  // size is the caller's byte count for the structure, so a shorter one receives only its leading
  // fields.
  virtual HRESULT GetProperties(DWORD size, BYTE* properties) = 0;
  virtual HRESULT SetProperties(DWORD size, const BYTE* properties) = 0;
};

struct IMemAllocator : IUnknown {
  virtual HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) = 0;
  virtual HRESULT GetProperties(ALLOCATOR_PROPERTIES* props) = 0;
  // Comes after SetProperties and before GetBuffer, which fails on an uncommitted allocator.
  virtual HRESULT Commit() = 0;
  // Also makes threads waiting in GetBuffer return with an error, which is how a stopping filter
  // frees its streaming thread.
  virtual HRESULT Decommit() = 0;
  virtual HRESULT GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop, DWORD flags) = 0;
  // Reached from the sample's last Release; holders of a sample call Release, not this.
  virtual HRESULT ReleaseBuffer(IMediaSample* sample) = 0;
};

struct IMemAllocatorNotifyCallbackTemp : IUnknown {
  virtual HRESULT NotifyRelease() = 0;
};

struct IMemAllocatorCallbackTemp : IMemAllocator {
  virtual HRESULT SetNotify(IMemAllocatorNotifyCallbackTemp* notify) = 0;
  virtual HRESULT GetFreeCount(LONG* free) = 0;
};

struct IMemInputPin : IUnknown {
  virtual HRESULT GetAllocator(IMemAllocator** allocator) = 0;
  // With read_only set, the receiver must not alter samples in place, as others may be reading the
  // same buffer.
  virtual HRESULT NotifyAllocator(IMemAllocator* allocator, BOOL read_only) = 0;
  virtual HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) = 0;
  // The caller keeps its own reference, so a receiver that holds the sample after returning must
  // AddRef it. S_FALSE tells the caller to stop sending.
  virtual HRESULT Receive(IMediaSample* sample) = 0;
  virtual HRESULT ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) = 0;
  virtual HRESULT ReceiveCanBlock() = 0;
};

struct IAsyncReader : IUnknown {
  virtual HRESULT RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* props, IMemAllocator** actual) = 0;
  // The sample's times carry the file range, as bytes × 10,000,000. Reading 4096 bytes at offset
  // 512 means 5,120,000,000 to 46,080,000,000.
  virtual HRESULT Request(IMediaSample* sample, DWORD_PTR user) = 0;
  virtual HRESULT WaitForNext(DWORD timeout, IMediaSample** sample, DWORD_PTR* user) = 0;
  virtual HRESULT SyncReadAligned(IMediaSample* sample) = 0;
  virtual HRESULT SyncRead(LONGLONG position, LONG length, BYTE* buffer) = 0;
  virtual HRESULT Length(LONGLONG* total, LONGLONG* available) = 0;
  virtual HRESULT BeginFlush() = 0;
  virtual HRESULT EndFlush() = 0;
};

struct IMediaSeeking : IUnknown {
  virtual HRESULT GetCapabilities(DWORD* caps) = 0;
  // caps goes in as the wanted bits and comes back with those available; S_FALSE means only some
  // are.
  virtual HRESULT CheckCapabilities(DWORD* caps) = 0;
  virtual HRESULT IsFormatSupported(const GUID* format) = 0;
  virtual HRESULT QueryPreferredFormat(GUID* format) = 0;
  virtual HRESULT GetTimeFormat(GUID* format) = 0;
  virtual HRESULT IsUsingTimeFormat(const GUID* format) = 0;
  virtual HRESULT SetTimeFormat(const GUID* format) = 0;
  virtual HRESULT GetDuration(LONGLONG* duration) = 0;
  virtual HRESULT GetStopPosition(LONGLONG* stop) = 0;
  virtual HRESULT GetCurrentPosition(LONGLONG* current) = 0;
  virtual HRESULT ConvertTimeFormat(LONGLONG* target, const GUID* target_format, LONGLONG source,
                                    const GUID* source_format) = 0;
  // The flags say whether each position is absolute, relative or left unchanged.
  virtual HRESULT SetPositions(LONGLONG* current, DWORD current_flags, LONGLONG* stop, DWORD stop_flags) = 0;
  virtual HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) = 0;
  virtual HRESULT GetAvailable(LONGLONG* earliest, LONGLONG* latest) = 0;
  virtual HRESULT SetRate(double rate) = 0;
  virtual HRESULT GetRate(double* rate) = 0;
  virtual HRESULT GetPreroll(LONGLONG* preroll) = 0;
};

using REFTIME = double;  // seconds

struct IMediaPosition : IDispatch {
  // Times here are seconds, not 100 ns units: 1.5 equals a REFERENCE_TIME of 15,000,000.
  virtual HRESULT get_Duration(REFTIME* length) = 0;
  virtual HRESULT put_CurrentPosition(REFTIME time) = 0;
  virtual HRESULT get_CurrentPosition(REFTIME* time) = 0;
  virtual HRESULT get_StopTime(REFTIME* time) = 0;
  virtual HRESULT put_StopTime(REFTIME time) = 0;
  virtual HRESULT get_PrerollTime(REFTIME* time) = 0;
  virtual HRESULT put_PrerollTime(REFTIME time) = 0;
  virtual HRESULT put_Rate(double rate) = 0;
  virtual HRESULT get_Rate(double* rate) = 0;
  virtual HRESULT CanSeekForward(LONG* can) = 0;
  virtual HRESULT CanSeekBackward(LONG* can) = 0;
};

struct IFileSourceFilter : IUnknown {
  virtual HRESULT Load(LPCOLESTR file_name, const AM_MEDIA_TYPE* mt) = 0;
  virtual HRESULT GetCurFile(LPOLESTR* file_name, AM_MEDIA_TYPE* mt) = 0;
};

struct IMediaEventSink : IUnknown {
  virtual HRESULT Notify(LONG code, LONG_PTR param1, LONG_PTR param2) = 0;
};

struct IQualityControl : IUnknown {
  // self is the filter that reports. Messages run upstream, against the data, so a late renderer
  // can make its source send less.
  virtual HRESULT Notify(IBaseFilter* self, Quality q) = 0;
  virtual HRESULT SetSink(IQualityControl* sink) = 0;
};

// A pin that can change its type while connected (the downstream side of a dynamic change).
struct IPinConnection : IUnknown {
  virtual HRESULT DynamicQueryAccept(const AM_MEDIA_TYPE* mt) = 0;
  // Returns without waiting; the event is set once the end of stream has arrived.
  virtual HRESULT NotifyEndOfStream(HANDLE event) = 0;
  virtual HRESULT IsEndPin() = 0;
  virtual HRESULT DynamicDisconnect() = 0;
};

// Self-registration of one filter from its setup data.
struct IAMovieSetup : IUnknown {
  virtual HRESULT Register() = 0;
  virtual HRESULT Unregister() = 0;
};

// A filter that writes a file: its name, and (IFileSinkFilter2) whether an existing file is
// truncated first.
constexpr IID IID_IFileSinkFilter = {0xA2104830, 0x7C70, 0x11CF, {0x8B, 0xCE, 0x00, 0xAA, 0x00, 0xA3, 0xF1, 0xA6}};
constexpr IID IID_IFileSinkFilter2 = {0x00855B90, 0xCE1B, 0x11D0, {0xBD, 0x4F, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
struct IFileSinkFilter : IUnknown {
  virtual HRESULT SetFileName(LPCOLESTR file, const AM_MEDIA_TYPE* mt) = 0;
  virtual HRESULT GetCurFile(LPOLESTR* file, AM_MEDIA_TYPE* mt) = 0;
};
constexpr DWORD AM_FILE_OVERWRITE = 1;
struct IFileSinkFilter2 : IFileSinkFilter {
  virtual HRESULT SetMode(DWORD flags) = 0;
  virtual HRESULT GetMode(DWORD* flags) = 0;
};

// The codec settings interface of encoders and multiplexers: parameter values by API GUID.
constexpr IID IID_ICodecAPI = {0x901DB4C7, 0x31CE, 0x41A2, {0x85, 0xDC, 0x8F, 0xA0, 0xBF, 0x41, 0xB8, 0xDA}};
struct ICodecAPI : IUnknown {
  virtual HRESULT IsSupported(const GUID* api) = 0;
  virtual HRESULT IsModifiable(const GUID* api) = 0;
  virtual HRESULT GetParameterRange(const GUID* api, VARIANT* min, VARIANT* max, VARIANT* step) = 0;
  virtual HRESULT GetParameterValues(const GUID* api, VARIANT** values, ULONG* count) = 0;
  virtual HRESULT GetDefaultValue(const GUID* api, VARIANT* value) = 0;
  virtual HRESULT GetValue(const GUID* api, VARIANT* value) = 0;
  virtual HRESULT SetValue(const GUID* api, VARIANT* value) = 0;
  virtual HRESULT RegisterForEvent(const GUID* api, LONG_PTR user_data) = 0;
  virtual HRESULT UnregisterForEvent(const GUID* api) = 0;
  virtual HRESULT SetAllDefaults() = 0;
  // One value can alter others, so the affected GUIDs come back in a task memory array that the
  // caller frees.
  virtual HRESULT SetValueWithNotify(const GUID* api, VARIANT* value, GUID** changed, ULONG* count) = 0;
  virtual HRESULT SetAllDefaultsWithNotify(GUID** changed, ULONG* count) = 0;
  virtual HRESULT GetAllSettings(IStream* stream) = 0;
  virtual HRESULT SetAllSettings(IStream* stream) = 0;
  virtual HRESULT SetAllSettingsWithNotify(IStream* stream, GUID** changed, ULONG* count) = 0;
};

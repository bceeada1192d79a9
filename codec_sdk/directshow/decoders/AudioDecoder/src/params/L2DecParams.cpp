// The parameters in registration order, and the change hook.
#include "L2DecParams.h"

#include <cstddef>

namespace {

// A parameter whose committing SetValue goes through the hook before it counts (the hook
// puts it in force or refuses it), with locked reads and writes for the streaming thread.
template <class T>
class L2DecParam : public KVTypedParam<T> {
 public:
  L2DecParam(KVModuleConfig* owner, const GUID* id, bool read_only, T def, T* live, const char* name, bool shown)
      : KVTypedParam<T>(owner, id, read_only, def, live, name, shown, false) {}

  // A value that fails conversion leaves nothing pending. Without commit the converted value is
  // only staged; with it the hook decides, and its failure replaces the result. Otherwise the
  // conversion's own success code is returned.
  HRESULT SetValue(VARIANT* value, BOOL commit) override {
    T v{};
    const HRESULT hr = this->ConvertForSet(value, &v);
    if (FAILED(hr)) return hr;
    this->SetPending(v);
    if (!commit) return hr;
    const HRESULT hook = this->ReportCommit();
    return FAILED(hook) ? hook : hr;
  }
  T Read() const {
    // LoadLive runs with value_lock_ held here and in Revert. std::mutex is not recursive, so
    // neither Read nor Revert may be called by code already holding that lock.
    std::lock_guard<std::mutex> g(this->value_lock_);
    return this->LoadLive();
  }
  // Goes straight to the live value with no conversion, pending step or hook, which is how Force
  // sets parameters that are read-only to clients.
  void Publish(T v) { this->SetLive(v); }
  // Drops the pending value: the committed one stays.
  void Revert() {
    std::lock_guard<std::mutex> g(this->value_lock_);
    this->pending_ = this->LoadLive();
    this->changed_ = false;
  }
};

// One entry of an enumeration: the number stored in the settings block and the text displayed for
// it.
struct Text {
  int value;
  const char* text;
};

// One row of the parameter table. def, low and high are doubles so that one layout serves both
// types, and the constructor casts them to int when is_double is false. low and high count only
// with has_range; a parameter without an enumeration has null texts and a count of 0.
struct Def {
  const char* name;
  const GUID* id;
  bool read_only, shown, is_double;
  size_t offset;
  double def;
  bool has_range;
  double low, high;
  const Text* texts;
  int count;
};

const Text kState[] = {{0, "Stopped"}, {1, "Paused"}, {2, "Running"}};
// The settings page switches on these numbers to choose which stream details to show, so
// renumbering an entry means changing its Applies and Editable as well.
const Text kType[] = {{0, "Not connected"}, {1, "AC-3"}, {2, "MPEG-1"}, {3, "MPEG-2"}, {4, "MPEG-2,5"},
                      {5, "LPCM"},          {6, "Pro Logic II"}, {7, "AAC"}, {8, "AES3"}};
const Text kChannelConfig[] = {{0, "Unknown"},
                               {1, "1+1 Dual"},
                               {2, "1+1 Dual+LFE"},
                               {3, "1/0 - Mono"},
                               {4, "1/0+LFE - Mono"},
                               {5, "2/0 - Stereo"},
                               {6, "2/0+LFE - Stereo"},
                               {7, "3/0 - Front"},
                               {8, "3/0+LFE - Front"},
                               {9, "2/1 - Surround"},
                               {10, "2/1+LFE - Surround"},
                               {11, "3/1 - Surround"},
                               {12, "3/1+LFE - Surround"},
                               {13, "2/2 - Quadro"},
                               {14, "2/2+LFE - Quadro"},
                               {15, "3/2 - 5 Channels"},
                               {16, "2/3+LFE - 5.1 Channels"},
                               {17, "Single channel"},
                               {18, "Dual channel"},
                               {19, "Joint stereo"},
                               {20, "Stereo"}};
const Text kMode[] = {{0, "Unknown"},
                      {1, "Layer I"},
                      {2, "Layer II"},
                      {3, "Layer III"},
                      {4, "Main"},
                      {5, "LC"},
                      {6, "SSR"},
                      {7, "LTP"},
                      {8, "Scalable"},
                      {9, "TwinVQ"},
                      {10, "CELP"},
                      {11, "HVXC"},
                      {12, "TTSI"},
                      {13, "Main synthetic"},
                      {14, "Wavetable synthesis"},
                      {15, "General MIDI"},
                      {16, "Algorithmic syntesis and audio FX"},
                      {17, "ER LC"},
                      {17, "ER LTP"},
                      {17, "ER Scalable"},
                      {17, "ER TwinEQ"},
                      {17, "ER BSAC"},
                      {18, "ER LD"},
                      {19, "ER HVXC"},
                      {18, "ER CELP"},
                      {19, "ER HILN"},
                      {20, "ER Parametric"}};
// The stored value is an index, not a bit count: 0 stands for 16 bits and 1 for 32. As values must
// come from the list, setting 16 is refused.
const Text kBits[] = {{0, "16"}, {1, "32"}};
const Text kOnOff[] = {{0, "Off"}, {1, "On"}};
// Same values as kOnOff, with only the listing order turned round: On is still 1.
const Text kOnOffReversed[] = {{1, "On"}, {0, "Off"}};
const Text kStereo[] = {{0, "Auto"}, {1, "Lt/Rt"}, {2, "Lo/Ro"}};
const Text kDual[] = {{0, "Stereo"}, {1, "Left mono"}, {2, "Right mono"}, {3, "Mixed mono"}};
const Text kCompression[] = {{0, "Custom analog"}, {1, "Custom digital"}, {2, "Line"}, {3, "RF"}};
const Text kChannels[] = {{0, "C"},       {1, "L,R"},         {2, "L,R,C"},       {3, "L,R,Ls"},
                          {4, "L,R,C,Ls"}, {5, "L,R,Ls,Rs"}, {6, "L,R,C,Ls,Rs"}};
const Text kKaraoke[] = {{0, "No vocal"}, {1, "Left vocal"}, {2, "Right vocal"}, {3, "Both vocals"}};
const Text kPanning[] = {{0, "Center"}, {1, "Left"}, {2, "Right"}};
const Text kOneToSix[] = {{1, "1"}, {2, "2"}, {3, "3"}, {4, "4"}, {5, "5"}, {6, "6"}};
const Text kZeroToFive[] = {{0, "0"}, {1, "1"}, {2, "2"}, {3, "3"}, {4, "4"}, {5, "5"}};
// Entries are added in this order, which is not numeric order; the stored value is the number, so
// Stereo is 2 although it comes second.
const Text kOutputConfig[] = {{0, "Auto"}, {2, "Stereo"}, {1, "Mono"}};
const Text kMpegChannel[] = {{2, "Both"}, {0, "First"}, {1, "Second"}};

// Byte offset of a field in the settings block. The constructor adds it to the block's address to
// get the parameter's live storage.
#define L2D_FIELD(f) offsetof(L2DecSettings, f)
// Expands to two initialisers, the array and its length, filling texts and count together. It
// needs a real array, which is why rows without an enumeration spell out nullptr, 0.
#define L2D_TEXTS(t) t, static_cast<int>(sizeof(t) / sizeof(t[0]))
using namespace l2dec_id;
// Row order is registration order. is_double has to match the field's real type, since the
// constructor casts the field's address by it. Numeric defaults are stored values, not list
// positions: "MPEG channel" defaults to 2, "Both", the first entry of its list. The channel rows
// default to L 0, R 1, C 2, LFE 3, Ls 4 and Rs 5.
const Def kDefs[] = {
    {"Filter state", &filter_state, true, false, false, L2D_FIELD(filter_state), 0, false, 0, 0, L2D_TEXTS(kState)},
    {"Input stream type", &input_stream_type, true, true, false, L2D_FIELD(input_stream_type), 0, false, 0, 0, L2D_TEXTS(kType)},
    {"Channel config", &channel_config, true, true, false, L2D_FIELD(channel_config), 0, true, 0, 20, L2D_TEXTS(kChannelConfig)},
    {"Mode", &mode, true, true, false, L2D_FIELD(mode), 0, true, 0, 20, L2D_TEXTS(kMode)},
    {"Number of channels", &number_of_channels, true, true, false, L2D_FIELD(number_of_channels), 0, false, 0, 0, nullptr, 0},
    {"Bit stream ID", &bit_stream_id, true, true, false, L2D_FIELD(bit_stream_id), 0, false, 0, 0, nullptr, 0},
    {"Quantization", &quantization, true, true, false, L2D_FIELD(quantization), 0, false, 0, 0, nullptr, 0},
    {"Sample rate (Hz)", &sample_rate, true, true, false, L2D_FIELD(sample_rate), 0, false, 0, 0, nullptr, 0},
    {"Bit rate (kbps)", &bit_rate, true, true, false, L2D_FIELD(bit_rate), 0, false, 0, 0, nullptr, 0},
    {"Bits per sample", &bits_per_sample, false, true, false, L2D_FIELD(bits_per_sample), 0, false, 0, 0, L2D_TEXTS(kBits)},
    {"Mute", &mute, false, true, false, L2D_FIELD(mute), 0, false, 0, 0, L2D_TEXTS(kOnOff)},
    {"SPDIF", &spdif, false, true, false, L2D_FIELD(spdif), 0, false, 0, 0, L2D_TEXTS(kOnOff)},
    {"Stereo mode", &stereo_mode, false, true, false, L2D_FIELD(stereo_mode), 0, false, 0, 0, L2D_TEXTS(kStereo)},
    {"Dual mono reproduction mode", &dual_mono_mode, false, true, false, L2D_FIELD(dual_mono_mode), 0, false, 0, 0, L2D_TEXTS(kDual)},
    {"Compression mode", &compression_mode, false, true, false, L2D_FIELD(compression_mode), 2, false, 0, 0, L2D_TEXTS(kCompression)},
    {"Channels configuration", &channels_configuration, false, true, false, L2D_FIELD(channels_configuration), 1, false, 0, 0, L2D_TEXTS(kChannels)},
    {"LFE channel", &lfe_channel, false, true, false, L2D_FIELD(lfe_channel), 0, false, 0, 0, L2D_TEXTS(kOnOffReversed)},
    {"Karaoke mode", &karaoke_mode, false, true, false, L2D_FIELD(karaoke_mode), 3, false, 0, 0, L2D_TEXTS(kKaraoke)},
    {"Panning mode", &panning_mode, false, true, false, L2D_FIELD(panning_mode), 0, false, 0, 0, L2D_TEXTS(kPanning)},
    {"PCM scale factor", &pcm_scale, false, true, true, L2D_FIELD(pcm_scale), 1.0, true, 0.0, 1.0, nullptr, 0},
    {"DCR scale factor low", &dcr_low, false, true, true, L2D_FIELD(dcr_low), 1.0, true, 0.0, 1.0, nullptr, 0},
    {"DCR scale factor high", &dcr_high, false, true, true, L2D_FIELD(dcr_high), 1.0, true, 0.0, 1.0, nullptr, 0},
    {"AC-3 S/PDIF output", &ac3_spdif_output, false, true, false, L2D_FIELD(ac3_spdif_output), 0, false, 0, 0, L2D_TEXTS(kOnOffReversed)},
    {"Number of output channels", &number_of_output_channels, false, true, false, L2D_FIELD(number_of_output_channels), 2, false, 0, 0, L2D_TEXTS(kOneToSix)},
    {"Channel L", &channel_l, false, false, false, L2D_FIELD(channel_l), 0, false, 0, 0, L2D_TEXTS(kZeroToFive)},
    {"Channel R", &channel_r, false, false, false, L2D_FIELD(channel_r), 1, false, 0, 0, L2D_TEXTS(kZeroToFive)},
    {"Channel C", &channel_c, false, false, false, L2D_FIELD(channel_c), 2, false, 0, 0, L2D_TEXTS(kZeroToFive)},
    {"Channel Ls", &channel_ls, false, false, false, L2D_FIELD(channel_ls), 4, false, 0, 0, L2D_TEXTS(kZeroToFive)},
    {"Channel Rs", &channel_rs, false, false, false, L2D_FIELD(channel_rs), 5, false, 0, 0, L2D_TEXTS(kZeroToFive)},
    {"Channel LFE", &channel_lfe, false, false, false, L2D_FIELD(channel_lfe), 3, false, 0, 0, L2D_TEXTS(kZeroToFive)},
    {"Output channels config", &output_channels_config, false, true, false, L2D_FIELD(output_channels_config), 0, true, 0, 2, L2D_TEXTS(kOutputConfig)},
    {"MPEG channel", &mpeg_channel, false, true, false, L2D_FIELD(mpeg_channel), 2, true, 0, 2, L2D_TEXTS(kMpegChannel)},
};
#undef L2D_FIELD
#undef L2D_TEXTS

KVFace ParamsFace() {
  KVFace f;
  f.apply_commits = false;    // the hook puts each accepted value in force
  f.values_from_list = true;  // an enumeration refuses a value outside its list
  return f;
}

// The parameters that cannot change while streaming and that call for an output reconnection when
// they change at rest. Those not named here, such as mute or spdif, are accepted at any time. All
// six are int parameters, which the cast in OnParamsChanged relies on.
bool Guarded(const GUID& id) {
  return id == output_channels_config || id == ac3_spdif_output || id == channels_configuration || id == lfe_channel ||
         id == mpeg_channel || id == bits_per_sample;
}

}  // namespace

L2DecParams::L2DecParams(L2DecParamsHost* host, IUnknown* owner)
    : KVModuleConfigImpl<L2DecSettings>(&CLSID_L2DecFilter, kL2DecStoredVersion, &block_, ParamsFace()),
      host_(host),
      owner_(owner) {
  SetRegistryVersioned(true);
  // Each parameter works directly on its field inside block_, so the block has to stay at this
  // address as long as the parameters exist.
  char* base = reinterpret_cast<char*>(&block_);
  for (const Def& d : kDefs) {
    KVBaseParam* p = nullptr;
    // The type chosen here is the one Int, Real and Force later test with dynamic_cast, so reading
    // a parameter through the wrong accessor gives zero.
    if (d.is_double) {
      auto* q = new L2DecParam<double>(this, d.id, d.read_only, d.def, reinterpret_cast<double*>(base + d.offset),
                                       d.name, d.shown);
      // Called through the typed pointer, before it is reduced to the common base, because the
      // bounds have the parameter's own type.
      if (d.has_range) q->SetRange(d.low, d.high);
      p = q;
    } else {
      auto* q = new L2DecParam<int>(this, d.id, d.read_only, static_cast<int>(d.def),
                                    reinterpret_cast<int*>(base + d.offset), d.name, d.shown);
      if (d.has_range) q->SetRange(static_cast<int>(d.low), static_cast<int>(d.high));
      p = q;
    }
    for (int i = 0; i < d.count; ++i) p->AddValidValue(new KVLimitImpl<int>(d.texts[i].value, d.texts[i].text));
    AddParam(p);
  }
}

// The parameters point into the settings block, so they go in this body, which runs before members
// and base classes are destroyed.
L2DecParams::~L2DecParams() { DeleteParams(); }

// Judges each changed parameter on its own, so one refusal does not stop the rest. With ids {mute,
// bits_per_sample} while streaming, mute is committed, bits_per_sample falls back to its old
// value, and the call returns E_FAIL.
HRESULT L2DecParams::OnParamsChanged(LONG count, const GUID* ids, DWORD) {
  HRESULT hr = S_OK;
  // Asked once, so the whole batch is judged by the same state. Without a host the filter counts
  // as not streaming.
  const bool streaming = host_ && host_->Streaming();
  bool reconnect_in = false, reconnect_out = false;
  for (LONG i = 0; i < count; ++i) {
    KVBaseParam* p = FindParam(&ids[i]);
    // Unknown ids and read-only parameters are passed over without an error; the read-only ones
    // get their values through Force.
    if (!p || p->IsReadOnly()) continue;
    const bool guarded = Guarded(ids[i]);
    if (guarded && streaming) {
      hr = E_FAIL;
      // Drops the staged value, so that it cannot be put in force by a later commit.
      if (auto* q = dynamic_cast<L2DecParam<int>*>(p)) q->Revert();
      continue;
    }
    // Read before CommitPending, which replaces the live value; afterwards the switch from 1 to 0
    // could not be detected.
    const int32_t before = Int(ids[i]);
    p->CommitPending();
    if (guarded) reconnect_out = true;
    // Turning AC-3 S/PDIF output off (1 to 0) reconnects the input as well as the output. Turning
    // it on, or setting 0 over 0, reconnects only the output.
    if (ids[i] == ac3_spdif_output && before == 1 && Int(ids[i]) == 0) reconnect_in = true;
  }
  // Done after the loop, so a batch with several guarded changes reconnects each side at most
  // once, with all its values already in force. The input goes first.
  if (!streaming && host_) {
    if (reconnect_in) host_->ReconnectInput();
    if (reconnect_out) host_->ReconnectOutput();
  }
  return hr;
}

// An unknown id or a double parameter yields 0: FindParam's null passes through dynamic_cast, and
// a type mismatch gives null too. Int(pcm_scale) is therefore 0 whatever the scale is.
int32_t L2DecParams::Int(const GUID& id) const {
  auto* p = dynamic_cast<L2DecParam<int>*>(FindParam(&id));
  return p ? p->Read() : 0;
}

// Counterpart of Int for the double parameters: pcm_scale, dcr_low and dcr_high. Any other id
// gives 0.0.
double L2DecParams::Real(const GUID& id) const {
  auto* p = dynamic_cast<L2DecParam<double>*>(FindParam(&id));
  return p ? p->Read() : 0.0;
}

// Writes the live value without the range, list or streaming checks, so the caller is responsible
// for a meaningful value. Ids that are unknown or name a double parameter are ignored.
void L2DecParams::Force(const GUID& id, int32_t value) {
  if (auto* p = dynamic_cast<L2DecParam<int>*>(FindParam(&id))) p->Publish(value);
}

// Publishes the eight read-only values that form the settings page's "Input stream info" group;
// that page picks them up on its next refresh. They bypass OnParamsChanged, so publishing them
// triggers no reconnection.
void L2DecParams::PublishInput(const L2DecInputInfo& in) {
  Force(input_stream_type, in.stream_type);
  Force(mode, in.mode);
  Force(channel_config, in.channel_config);
  Force(number_of_channels, in.channels);
  Force(bit_stream_id, in.bsid);
  Force(quantization, in.quantization);
  Force(sample_rate, in.sample_rate);
  Force(bit_rate, in.bit_rate);
}

#include "sink_params.h"

#include "win32/module.h"
#include "win32/text.h"

namespace sink {

namespace {

KVFace SinkFace() {
  KVFace f;
  f.values_from_list = true;  // a value none of the named values has is refused
  f.apply_commits = false;    // the hook puts the pending values in force
  f.registry_commits = false;
  f.shown_bytes = 1;
  return f;
}

using Enum = KVParamImpl<unsigned int>;

Enum* EnumParam(KVModuleConfig* c, const GUID* id, uint32_t def, uint32_t* field, const char* name,
                std::initializer_list<std::pair<unsigned int, const char*>> values) {
  auto* p = new Enum(c, id, false, def, reinterpret_cast<unsigned int*>(field), name, true, false);
  for (const auto& [v, text] : values) p->AddValidValue(new KVLimitImpl<unsigned int>(v, text));
  return p;
}

}  // namespace

CSinkConfig::CSinkConfig(sink_settings* b, Hook hook, void* owner)
    : KVModuleConfigImpl<sink_settings>(&CLSID_SinkFilter, kStoredVersion, b, SinkFace()), hook_(hook), owner_(owner) {
  AddParam(new KVParamStr(this, &SINK_FileName, false, b->file_name, u"", "File Name", false, false, kNameChars));
  AddParam(new KVParamStr(this, &SINK_IndexExtension, false, b->index_ext, u"index", "Index File Extension", false,
                          false, kNameChars));
  std::memcpy(b->index_ext, u"index", sizeof u"index");
  AddParam(EnumParam(this, &SINK_Output, SINK_OUTPUT_OVERWRITE, &b->output_mode, "Output",
                     {{1, "Overwrite File"}, {2, "Append File"}, {0, "Sink to Null"}}));
  AddParam(EnumParam(this, &SINK_CropMode, SINK_CROP_NONE, &b->crop_mode, "Crop Mode",
                     {{0, "Don't Crop"}, {1, "Crop by Size(KB)"}, {2, "Crop by Time(msec)"}}));
  AddParam(new KVParamImpl<unsigned long long>(this, &SINK_CropSize, false, 1024, &b->crop_size, "Crop Size", true,
                                               false));
  AddParam(EnumParam(this, &SINK_IndexFile, 0, &b->index_switch, "Index file (MPEG-2 VES/PS only)",
                     {{0, "Don't create"}, {1, "Create"}}));
  AddParam(EnumParam(this, &SINK_StreamType, SINK_STREAM_VES, &b->stream_type, "Stream Type",
                     {{0, "MPEG-2 VES"}, {1, "MPEG-2 Program Stream"}, {2, "MPEG-2 Transport Stream"}}));
  AddParam(new KVParamImpl<unsigned int>(this, &SINK_StreamID, false, 224, reinterpret_cast<unsigned int*>(&b->stream_id),
                                         "Stream ID", true, false));
  AddParam(new KVParamImpl<unsigned int>(this, &SINK_StreamPID, false, 101,
                                         reinterpret_cast<unsigned int*>(&b->stream_pid), "Stream PID", true, false));
  AddParam(new KVParamImpl<unsigned int>(this, &SINK_MaxFiles, false, 0, reinterpret_cast<unsigned int*>(&b->max_files),
                                         "Stream ID", false, false));
  AddParam(new KVParamImpl<long long>(this, &SINK_StartTime, false, 0, &b->start_time, "Start time (msec)", true, false));
  AddParam(new KVParamImpl<unsigned long long>(this, &SINK_FileFrames, true, 0, &b->file_frames, "File frames", true, false));
  AddParam(new KVParamImpl<unsigned long long>(this, &SINK_TotalFrames, true, 0, &b->total_frames, "Total frames", true, false));
  AddParam(new KVParamImpl<unsigned long long>(this, &SINK_FileBytes, true, 0, &b->file_bytes, "File bytes", true, false));
  AddParam(new KVParamImpl<unsigned long long>(this, &SINK_TotalBytes, true, 0, &b->total_bytes, "Total bytes", true, false));
  AddParam(new KVParamImpl<long long>(this, &SINK_FileTime, true, 0, &b->file_time, "File time", true, false));
  AddParam(new KVParamImpl<long long>(this, &SINK_TotalTime, true, 0, &b->total_time, "Total time", true, false));
}

CSinkConfig::~CSinkConfig() { DeleteParams(); }

HRESULT CSinkConfig::QueryInterface(REFIID riid, void** ppv) {
  return outer_ ? outer_->QueryInterface(riid, ppv) : E_NOINTERFACE;
}
ULONG CSinkConfig::AddRef() { return outer_ ? outer_->AddRef() : 1; }
ULONG CSinkConfig::Release() { return outer_ ? outer_->Release() : 1; }

HRESULT CSinkConfig::OnParamsChanged(LONG count, const GUID* ids, DWORD) { return hook_(owner_, count, ids); }

std::u16string CSinkConfig::LastError() const {
  std::lock_guard<std::mutex> g(error_lock_);
  return error_;
}

void CSinkConfig::SetLastError(const std::u16string& text) {
  std::lock_guard<std::mutex> g(error_lock_);
  error_ = text;
}

std::u16string SettingsKey() {
  std::string path = platform_program_path();
  for (char& c : path)
    if (c == '/') c = '\\';
  const size_t cut = path.find_last_of('\\');
  const std::string exe = cut == std::string::npos ? path : path.substr(cut + 1);
  if (exe.empty()) return std::u16string();
  return u"Software\\Korvane\\Korvane Sink Filter\\" + platform_utf8_to_utf16(exe);
}

HRESULT PendingValue(KVModuleConfig* config, const GUID& id, VARIANT* out) {
  VariantInit(out);
  KVBaseParam* p = config->FindParam(&id);
  if (!p) return E_INVALIDARG;
  return p->GetValue(out, FALSE);
}

}  // namespace sink

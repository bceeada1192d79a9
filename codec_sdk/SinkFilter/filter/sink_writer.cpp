// The writer: media and index files, numbered names, cropping by size and by time, the file
// switch and the file limit, and the byte and time statistics.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sink_filter.h"
#include "win32/text.h"

namespace sink {

namespace {

constexpr uint32_t kErrorInvalidName = 123;  // ERROR_INVALID_NAME

size_t LastSeparator(const std::u16string& s) { return s.find_last_of(u"\\/"); }

// The position of the extension's "." (after the last separator), or npos.
size_t ExtensionDot(const std::u16string& s) {
  const size_t dot = s.find_last_of(u'.');
  const size_t sep = LastSeparator(s);
  if (dot == std::u16string::npos) return dot;
  // A dot inside a directory name is no extension: in "take.1/clip" the dot is at 4 and the
  // separator at 6, so the result is npos.
  if (sep != std::u16string::npos && dot < sep) return std::u16string::npos;
  return dot;
}

}  // namespace

// A null or empty name falls back to the configured one. The blocks go to offset 0, ahead of the
// entries, which the builder places from kEntriesOffset on.
void CSinkFilter::WriteInitialIndexHeader(const WCHAR* name) {
  if (index_fd_ < 0) return;
  const std::u16string n = (name && *name) ? std::u16string(name) : std::u16string(settings_.file_name);
  const std::vector<uint8_t> blocks = sinkidx::InitialBlocks(platform_utf16_to_utf8(n));
  sinkidx::WriteAt(index_fd_, blocks.data(), blocks.size(), 0);  // index errors stay silent
}

// A null name means the configured one. An empty name is refused before anything is closed, so the
// current files stay open in that case.
HRESULT CSinkFilter::OpenOutputFile(const WCHAR* given) {
  last_file_error_ = 0;
  if (media_fd_ >= 0 && SinkToNull()) return S_OK;
  const std::u16string name = given ? std::u16string(given) : std::u16string(settings_.file_name);
  if (name.empty() && !SinkToNull()) {
    last_file_error_ = kErrorInvalidName;
    return HResultOfError(kErrorInvalidName);
  }
  CloseOutputFiles();
  // The index name: the media name with its extension replaced.
  std::u16string stem = name;
  const size_t dot = ExtensionDot(stem);
  if (dot != std::u16string::npos) stem.resize(dot);
  std::string ext = platform_utf16_to_utf8(settings_.index_ext);
  if (ext.size() > 127) ext.resize(127);
  index_name_ = platform_utf16_to_utf8(stem) + "." + ext;
  if (!SinkToNull()) {
    const std::string path = platform_utf16_to_utf8(name);
    // Without O_TRUNC an existing file keeps its contents, and the seek to the end makes new data
    // follow them.
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
    if (settings_.output_mode == SINK_OUTPUT_OVERWRITE) flags |= O_TRUNC;
    const int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0) {
      last_file_error_ = Win32ErrorOf(errno);
      return HResultOfError(last_file_error_);
    }
    ::lseek(fd, 0, SEEK_END);
    media_fd_ = fd;
    media_name_ = name;
  }
  if (IndexOn()) {
    // The index is opened for reading too, because CSinkIndex::WriteHeader reads the header blocks
    // back before changing them. A failed open leaves -1 and does not fail the call; the media is
    // written without an index file.
    index_fd_ = ::open(index_name_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (index_fd_ >= 0) ::lseek(index_fd_, 0, SEEK_END);
    pin_->SetIndexFile(index_fd_);
  }
  return S_OK;
}

// Can be called repeatedly: each descriptor becomes -1 once closed. The pin is told as well, so
// that it does not go on using a closed index descriptor.
void CSinkFilter::CloseOutputFiles() {
  if (index_fd_ >= 0) {
    ::close(index_fd_);
    index_fd_ = -1;
    if (pin_) pin_->SetIndexFile(-1);
  }
  if (media_fd_ >= 0) {
    ::close(media_fd_);
    media_fd_ = -1;
  }
}

// A number of zero or less captures the base name from the settings, and a negative one returns
// the name unchanged. Later numbers reuse the saved base because Crop stores the numbered name
// back in the settings. "clip.mpg" gives "clip000000.mpg" for 0, then "clip000001.mpg" for 1,
// rather than digits added to digits.
std::u16string CSinkFilter::MakeNumberedName(int32_t number) {
  const std::u16string name(settings_.file_name);
  const size_t dot = ExtensionDot(name);
  if (number <= 0) {
    saved_base_ = dot == std::u16string::npos ? name : name.substr(0, dot);
    if (number < 0) return name;
  }
  char digits[16];
  std::snprintf(digits, sizeof digits, "%06d", number);
  std::u16string out = saved_base_ + platform_utf8_to_utf16(digits);
  if (dot != std::u16string::npos) out += name.substr(dot);
  return out;
}

void CSinkFilter::ResetOutput() {
  pin_->ResetBuffers();
  index_name_.clear();
  saved_base_.clear();
  files_started_ = 0;
  next_number_ = 0;
  switch_request_ = false;
  piece_position_ = 0;
}

// Callers run this before CloseOutputFiles, while the index file is still open.
void CSinkFilter::FinishIndexHeader() {
  if (IndexOn()) pin_->UpdateIndexHeader(false);
}

// file_bytes restarts with each new file and drives the crop by size; total_bytes runs on across
// files.
void CSinkFilter::CountBytes(uint64_t n) {
  settings_.file_bytes += n;
  settings_.total_bytes += n;
}

// Loops until short writes add up to n. On an error the bytes that did get out are still counted,
// so the statistics match the file.
HRESULT CSinkFilter::WriteMedia(const uint8_t* data, size_t n) {
  if (SinkToNull()) {
    CountBytes(n);
    return S_OK;
  }
  size_t done = 0;
  while (done < n) {
    const ssize_t w = media_fd_ >= 0 ? ::write(media_fd_, data + done, n - done) : -1;
    // The descriptor is tested again because without one no write took place and errno is stale; a
    // leftover EINTR would otherwise loop forever.
    if (w < 0 && media_fd_ >= 0 && errno == EINTR) continue;
    if (w <= 0) {
      const int error = media_fd_ < 0 ? EBADF : (w == 0 ? ENOSPC : errno);
      CountBytes(done);
      last_write_error_ = HResultOfError(Win32ErrorOf(error));
      return last_write_error_;
    }
    done += size_t(w);
  }
  CountBytes(n);
  return S_OK;
}

// Each pass either hands the whole piece to Crop, splits off its head and loops with the rest, or
// falls out to the ordinary write.
HRESULT CSinkFilter::WriteData(const uint8_t* data, uint64_t length, int64_t time) {
  for (;;) {
    // Past the file limit data is dropped and success is returned.
    if (limit_reached_) return S_OK;
    ApplyAtWrite();
    if (!IndexOn()) {
      const int64_t d = time - file_start_time_;
      if (d > 0) {
        settings_.file_time = d;
        if (time > settings_.total_time) settings_.total_time = time;
      }
    }
    const unsigned long long crop = settings_.crop_size;
    const uint64_t crop_bytes = crop * 1024;
    const bool by_size = settings_.crop_mode == SINK_CROP_SIZE;
    const bool by_time = settings_.crop_mode == SINK_CROP_TIME;
    // Both comparisons are strict. With crop_size 100 the limit is 102400 bytes: 102000 held plus
    // a piece of 400 stays in the file, while 401 crops.
    const bool crop_now = (by_size && settings_.file_bytes + length > crop_bytes) ||
                          (by_time && time - file_start_time_ > int64_t(crop) * 10000);
    if (!crop_now) break;
    if (!(by_size && length > crop_bytes && files_started_ == 0)) return Crop(data, length, time, by_size);
    // The first crop of the run splits a piece larger than the crop size.
    HRESULT hr = WriteMedia(data, size_t(crop_bytes));
    if (FAILED(hr)) return hr;
    sinkidx::CSinkIndexBuilder* builder = IndexOn() ? pin_->CurrentIndex().Builder() : nullptr;
    // Entries below the cut go to the old index file and the rest wait for the new one. This comes
    // before the header update, which records the number of entries written.
    if (builder) builder->AppendEntriesBelow(piece_position_ + int64_t(crop_bytes));
    FinishIndexHeader();
    ApplyAtWrite();
    settings_.file_bytes = 0;
    CloseOutputFiles();
    const std::u16string name = MakeNumberedName(next_number_);
    // files_started_ leaves out the first file, hence the + 1. With max_files 3, two new files are
    // opened and the third crop sets the limit.
    if (settings_.max_files != 0 && files_started_ + 1 >= settings_.max_files) {
      limit_reached_ = true;
      return S_OK;
    }
    hr = OpenOutputFile(name.c_str());
    if (FAILED(hr)) return hr;
    if (time != 0) file_start_time_ = time;
    ++files_started_;
    ++next_number_;
    if (IndexOn()) {
      WriteInitialIndexHeader(name.c_str());
      builder = pin_->CurrentIndex().Builder();
      if (builder) builder->StartNewFile(index_fd_, piece_position_ + int64_t(crop_bytes));
    }
    data += crop_bytes;
    length -= crop_bytes;
    piece_position_ += int64_t(crop_bytes);
    // Zero marks the rest of a split piece, so a further pass does not move file_start_time_. A
    // first piece of 250000 bytes at crop_size 100 leaves 147600, still too large, and Crop takes
    // that whole.
    time = 0;
  }

  // An ordinary write.
  sinkidx::CSinkIndexBuilder* builder = IndexOn() ? pin_->CurrentIndex().Builder() : nullptr;
  if (switch_request_) {
    switch_request_ = false;
    ApplyAtWrite();
    FinishIndexHeader();
    CloseOutputFiles();
    const std::u16string name = MakeNumberedName(next_number_);
    if (settings_.max_files != 0 && files_started_ + 1 >= settings_.max_files) {
      limit_reached_ = true;
      return S_OK;
    }
    const HRESULT hr = OpenOutputFile(name.c_str());
    if (FAILED(hr)) return hr;
    if (IndexOn()) WriteInitialIndexHeader(name.c_str());
    settings_.file_time = 0;
    settings_.file_bytes = 0;
    builder = IndexOn() ? pin_->CurrentIndex().Builder() : nullptr;
    // The pending entries open the new index file, with positions counted from the start of this
    // piece.
    if (builder) builder->AppendEntries(index_fd_, true, piece_position_);
  } else if (builder) {
    builder->AppendEntries(sinkidx::CSinkIndexBuilder::kKeepFile, false);
  }
  return WriteMedia(data, size_t(length));
}

// Puts the whole piece into a new file, even when it is larger than the crop size.
HRESULT CSinkFilter::Crop(const uint8_t* data, uint64_t length, int64_t time, bool by_size) {
  ApplyAtWrite();
  FinishIndexHeader();
  const std::u16string closed = media_name_;
  // Read before file_bytes is cleared below; it decides whether the closed file may be
  // overwritten.
  const bool held_bytes = settings_.file_bytes != 0;
  CloseOutputFiles();
  settings_.file_bytes = 0;
  settings_.file_time = 0;
  int32_t number = next_number_;
  // An oversized piece goes back one number. After a split, next_number_ is 1 and the file just
  // opened, number 0, is still empty, so it is reopened and filled.
  if (by_size && length > settings_.crop_size * 1024) number = next_number_ - 1;
  std::u16string name = MakeNumberedName(number);
  if (settings_.output_mode == SINK_OUTPUT_OVERWRITE && held_bytes) {
    // When overwriting, a name equal to that of a closed file with data would truncate it, so the
    // number moves on.
    for (int guard = 0; name == closed && guard < 1000000; ++guard) name = MakeNumberedName(++number);
  }
  if (settings_.max_files != 0 && files_started_ + 1 >= settings_.max_files) {
    limit_reached_ = true;
    return S_OK;
  }
  {
    VARIANT v{};
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocStringLen(name.data(), UINT(name.size()));
    writer_sets_name_ = true;
    // Storing the name as the parameter is what lets OpenOutputFile(nullptr) below pick it up.
    if (KVBaseParam* p = config_->FindParam(&SINK_FileName)) p->SetValue(&v, TRUE);
    writer_sets_name_ = false;
    SysFreeString(v.bstrVal);
  }
  HRESULT hr = OpenOutputFile(nullptr);
  if (FAILED(hr)) return hr;
  if (time != 0) file_start_time_ = time;
  hr = WriteMedia(data, size_t(length));
  if (FAILED(hr)) return hr;
  if (IndexOn()) {
    WriteInitialIndexHeader(nullptr);
    if (sinkidx::CSinkIndexBuilder* b = pin_->CurrentIndex().Builder()) b->AppendEntries(index_fd_, true, piece_position_);
  }
  ++files_started_;
  ++next_number_;
  return S_OK;
}

}  // namespace sink

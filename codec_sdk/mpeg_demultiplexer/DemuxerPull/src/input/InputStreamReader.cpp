// Random-access reads of the input.
#include "InputStreamReader.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>

#include "Logging.h"

namespace DMX {

int64_t InputStreamReader::GetTotalLength() {
  LONGLONG total = 0, available = 0;
  if (!m_pReader || FAILED(m_pReader->Length(&total, &available))) return 0;
  return total;
}

int64_t InputStreamReader::GetAvailableLength() {
  LONGLONG total = 0, available = 0;
  if (!m_pReader || FAILED(m_pReader->Length(&total, &available))) return 0;
  return available;
}

bool InputStreamReader::SetPosition(int64_t position) {
  if (position == 0x7FFFFFFFFFFFFFFFLL) return false;
  m_llPosition = position;
  return true;
}

HRESULT InputStreamReader::SyncRead(SPL::BaseBuffer* buffer, uint32_t count, uint32_t* read) {
  if (read) *read = 0;
  if (count == 0) return S_FALSE;
  if (!buffer || !m_pReader) return E_POINTER;
  if (count > buffer->GetWriteSize()) count = buffer->GetWriteSize();
  if (count > 0x7FFFFFFFu) count = 0x7FFFFFFFu;
  uint8_t* target = buffer->GetWritePtr();
  if (!target || count == 0) return S_FALSE;
  // Cleared as far as the bytes can be committed (up to the available length): past it nothing
  // is committed, and a request there (the scans ask for the whole free space of a 4 MB buffer
  // past the end) would clear megabytes nobody reads.
  const int64_t committable = GetAvailableLength() - m_llPosition;
  if (committable > 0) std::memset(target, 0, committable < int64_t(count) ? size_t(committable) : count);
  Logging::Instance().Write(LOGCAT_TRACE, 1, "SyncRead 0x%" PRIX64 ", 0x%X", uint64_t(m_llPosition), count);
  HRESULT hr = m_pReader->SyncRead(m_llPosition, LONG(count), target);
  uint32_t taken = count;
  if (hr == VFW_E_FILE_TOO_SHORT || hr == E_INVALIDARG || hr == S_FALSE) {
    // Only the bytes up to the available length were read (none for a refused request). The
    // read brought at least those up to the length known before it; an input still being
    // written may have grown since, and bytes added after the read are not in the buffer: what
    // arrived past the earlier length is read again now that it is there, and only what a read
    // brought is committed.
    taken = 0;
    if (hr != E_INVALIDARG) {
      const auto clamp = [count](int64_t n) { return n <= 0 ? 0u : n < int64_t(count) ? uint32_t(n) : count; };
      taken = clamp(committable);
      const uint32_t now = clamp(GetAvailableLength() - m_llPosition);
      if (now > taken && m_pReader->SyncRead(m_llPosition + taken, LONG(now - taken), target + taken) == S_OK)
        taken = now;
    }
    hr = S_FALSE;
  } else if (FAILED(hr)) {
    DMX_LOG_FAILED(hr);
    return hr;
  }
  m_llPosition += taken;
  buffer->Commit(taken);
  if (read) *read = taken;
  return hr == S_OK ? S_OK : S_FALSE;
}

HRESULT InputStreamReader::SyncReadGrowing(SPL::BufferSequential* buffer, uint32_t limit, uint32_t count,
                                           uint32_t* read) {
  if (read) *read = 0;
  if (count == 0) return S_FALSE;
  if (!buffer || !m_pReader) return E_POINTER;
  const uint32_t room = GrowingFreeSize(*buffer, limit);
  if (count > room) count = room;
  if (count == 0) return S_FALSE;
  // Room for `n` more bytes (n never passes the limit): twice the block, 64 KB at first, at
  // most the limit, at least what the bytes need.
  auto make_room = [&](uint32_t n) { return buffer->ReserveWithin(n, limit, kGrowingFirstBlock); };
  const int64_t left = GetAvailableLength() - m_llPosition;
  uint32_t done = 0;
  HRESULT hr = S_OK;
  while (done < count) {
    const uint32_t want = count - done;
    const int64_t ahead = left - int64_t(done);
    uint32_t step = want;
    if (ahead < int64_t(want)) {
      // Past the available length: the block's free space first (a finished input brings
      // nothing there, and the block need not grow for it), 64 KB more while steps fill.
      const uint32_t free = buffer->GetWriteSize() ? buffer->GetWriteSize() : kGrowingFirstBlock;
      step = uint32_t(std::min<uint64_t>(want, std::max<uint64_t>(free, ahead > 0 ? uint64_t(ahead) : 0)));
    }
    if (!make_room(step)) {
      DMX_LOG_FAILED(E_OUTOFMEMORY);
      return E_OUTOFMEMORY;
    }
    uint32_t got = 0;
    hr = SyncRead(buffer, step, &got);
    done += got;
    if (read) *read = done;
    if (hr != S_OK || got < step) break;
  }
  if (FAILED(hr)) return hr;
  return done == count ? S_OK : S_FALSE;
}

}  // namespace DMX

// The 17 parameters: their table, refusals, the change hook's rules and texts, and the
// version-3 stream and registry round trips.
#include <gtest/gtest.h>

#include "sink_support.h"
#include "stream_bytes.h"

using namespace sink_test;

namespace {

// One expected parameter; vt is the type that GetValue must return for it.
struct Row {
  const GUID* id;
  const char* name;
  bool read_only, shown;
  VARTYPE vt;
};

// The order is part of the test, since ListParams is compared index by index. Names are no key, as
// "Stream ID" occurs twice, so lookups go by GUID. Three entries are not shown, which leaves 14
// rows for the page, and six are read-only, which leaves 11 for the saved stream.
const Row kRows[17] = {
    {&SINK_FileName, "File Name", false, false, VT_BSTR},
    {&SINK_IndexExtension, "Index File Extension", false, false, VT_BSTR},
    {&SINK_Output, "Output", false, true, VT_UINT},
    {&SINK_CropMode, "Crop Mode", false, true, VT_UINT},
    {&SINK_CropSize, "Crop Size", false, true, VT_UI8},
    {&SINK_IndexFile, "Index file (MPEG-2 VES/PS only)", false, true, VT_UINT},
    {&SINK_StreamType, "Stream Type", false, true, VT_UINT},
    {&SINK_StreamID, "Stream ID", false, true, VT_UINT},
    {&SINK_StreamPID, "Stream PID", false, true, VT_UINT},
    {&SINK_MaxFiles, "Stream ID", false, false, VT_UINT},
    {&SINK_StartTime, "Start time (msec)", false, true, VT_I8},
    {&SINK_FileFrames, "File frames", true, true, VT_UI8},
    {&SINK_TotalFrames, "Total frames", true, true, VT_UI8},
    {&SINK_FileBytes, "File bytes", true, true, VT_UI8},
    {&SINK_TotalBytes, "Total bytes", true, true, VT_UI8},
    {&SINK_FileTime, "File time", true, true, VT_I8},
    {&SINK_TotalTime, "Total time", true, true, VT_I8},
};

// Stores a value without committing it: Settings() keeps the old one until ApplyPending accepts
// the batch. The result tells only whether this one value was taken, not whether the batch will
// pass.
HRESULT pending(CSinkFilter* f, const GUID& id, VARTYPE vt, unsigned long long value) {
  VARIANT v{};
  v.vt = vt;
  // The members of a VARIANT share storage, so writing ullVal also fills the signed 64-bit value
  // that VT_I8 is read from.
  if (vt == VT_UI8 || vt == VT_I8) v.ullVal = value;
  else v.uintVal = static_cast<unsigned int>(value);
  return f->Config().SetValue(&id, &v);
}

// A filter on its own, outside a graph, holding one reference for the life of the struct. It must
// not be copied, because both copies would release that same reference.
struct filter {
  CSinkFilter* f;
  filter() {
    HRESULT hr = S_OK;
    f = static_cast<CSinkFilter*>(CSinkFilter::CreateInstance(nullptr, &hr));
    f->NonDelegatingAddRef();
    // A new instance takes up settings saved in the registry by an earlier one, so without this
    // reset the tests would depend on the order they run in.
    f->Config().ResetToDefaults();
  }
  ~filter() { f->NonDelegatingRelease(); }
  CSinkFilter* operator->() const { return f; }
};

}  // namespace

TEST(SinkParams, TableOfParameters) {
  filter f;
  LONG n = 0;
  // With no array the call only reports the count. The second call passes the same n together with
  // an array of that size.
  ASSERT_TRUE(SUCCEEDED(f->Config().ListParams(&n, nullptr)));
  ASSERT_EQ(n, 17);
  GUID ids[17];
  ASSERT_EQ(f->Config().ListParams(&n, ids), S_OK);
  int shown = 0;
  for (int k = 0; k < 17; ++k) {
    SCOPED_TRACE(kRows[k].name);
    EXPECT_EQ(ids[k], *kRows[k].id);
    KVBaseParam* p = f->Config().FindParam(kRows[k].id);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->Name(), kRows[k].name);
    EXPECT_EQ(p->IsReadOnly(), kRows[k].read_only);
    EXPECT_EQ(p->IsShown(), kRows[k].shown);
    // A bool adds 0 or 1, so this counts the shown parameters.
    shown += p->IsShown();
    VARIANT v{};
    ASSERT_EQ(f->Config().GetValue(kRows[k].id, &v), S_OK);
    EXPECT_EQ(v.vt, kRows[k].vt);
    // File Name and Index File Extension come back as BSTR, which the caller has to free; for the
    // numeric types this only empties the variant.
    VariantClear(&v);
  }
  EXPECT_EQ(shown, 14);
  EXPECT_EQ(std::u16string(f->Settings().file_name), u"dump.mpg");
  EXPECT_EQ(std::u16string(f->Settings().index_ext), u"index");
  EXPECT_EQ(f->Settings().stream_id, 224u);
  EXPECT_EQ(f->Settings().stream_pid, 101u);
  EXPECT_EQ(f->Settings().crop_size, 1024u);
  EXPECT_EQ(f->Settings().output_mode, SINK_OUTPUT_OVERWRITE);
}

TEST(SinkParams, RefusalsAndHookRules) {
  filter f;
  // Values outside a list and read-only parameters are refused by the framework.
  EXPECT_EQ(pending(f.f, SINK_Output, VT_UINT, 5), E_INVALIDARG);
  EXPECT_EQ(pending(f.f, SINK_StreamType, VT_UINT, 3), E_INVALIDARG);
  EXPECT_EQ(pending(f.f, SINK_TotalBytes, VT_UI8, 1), E_ACCESSDENIED);
  // Append and the index exclude each other, whichever comes last.
  EXPECT_EQ(set_param(f.f, SINK_IndexFile, VT_UINT, 1), S_OK);
  EXPECT_EQ(set_param(f.f, SINK_Output, VT_UINT, SINK_OUTPUT_APPEND), S_OK);
  EXPECT_EQ(f->Settings().index_switch, 0u);
  // The call succeeds although the switch stays 0: with append chosen, the rule corrects the value
  // and does not refuse it.
  EXPECT_EQ(set_param(f.f, SINK_IndexFile, VT_UINT, 1), S_OK);
  EXPECT_EQ(f->Settings().index_switch, 0u);
  EXPECT_EQ(set_param(f.f, SINK_Output, VT_UINT, SINK_OUTPUT_OVERWRITE), S_OK);
  // A crop mode with a pending size of 0 is refused with its text, and the batch stays.
  ASSERT_EQ(pending(f.f, SINK_CropSize, VT_UI8, 0), S_OK);
  ASSERT_EQ(pending(f.f, SINK_CropMode, VT_UINT, SINK_CROP_SIZE), S_OK);
  EXPECT_EQ(f->Config().ApplyPending(0), E_FAIL);
  EXPECT_EQ(f->Config().LastError(), u"The cropping size should be greater then 0");
  EXPECT_EQ(f->Settings().crop_mode, SINK_CROP_NONE);
  EXPECT_EQ(f->Settings().crop_size, 1024u);
  EXPECT_TRUE(f->Config().FindParam(&SINK_CropMode)->IsChanged());
  // A mode and a size in one batch, while the committed size is 0, is accepted.
  f->Config().DiscardPending();
  // Writes the committed value directly, past the hook. With 0 committed, the batch passes only if
  // the mode is judged by the pending size, 500.
  f->Settings().crop_size = 0;
  ASSERT_EQ(pending(f.f, SINK_CropMode, VT_UINT, SINK_CROP_TIME), S_OK);
  ASSERT_EQ(pending(f.f, SINK_CropSize, VT_UI8, 500), S_OK);
  EXPECT_EQ(f->Config().ApplyPending(0), S_OK);
  EXPECT_EQ(f->Settings().crop_mode, SINK_CROP_TIME);
  EXPECT_EQ(f->Settings().crop_size, 500u);
  // The mode first, a size of 0 after it: accepted.
  EXPECT_EQ(set_param(f.f, SINK_CropSize, VT_UI8, 0), S_OK);
  EXPECT_EQ(f->Settings().crop_size, 0u);
  // An unknown parameter in a report.
  const GUID unknown = {0x12345678, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
  EXPECT_EQ(f->OnParamsChanged(1, &unknown), E_FAIL);
  EXPECT_EQ(f->Config().LastError(),
            u"Could not find the parameter identified by PropID = {12345678-1234-5678-0102-030405060708}");
  // A stream id change while stopped sets up the analysis at once.
  f->Pin()->ReleaseProcessor();
  EXPECT_FALSE(f->Pin()->HasProcessor());
  // 0xE1 is 225 and the default is 224, so this is a real change of value.
  EXPECT_EQ(set_param(f.f, SINK_StreamID, VT_UINT, 0xE1), S_OK);
  EXPECT_TRUE(f->Pin()->HasProcessor());
  EXPECT_EQ(f->Settings().stream_id, 0xE1u);
}

TEST(SinkParams, RefusedBatchIsNotRepeatedAtEveryWrite) {
  zandu_test::TempDir dir;
  ASSERT_TRUE(zandu_test::write_file(dir.file("plain"), std::vector<uint8_t>{1}));
  graph gr;
  ASSERT_EQ(gr.sink->SetFileName(W(dir.file("out.mpg")).c_str(), nullptr), S_OK);
  // A batch whose crop mode is refused.
  ASSERT_EQ(pending(gr.sink, SINK_CropSize, VT_UI8, 0), S_OK);
  ASSERT_EQ(pending(gr.sink, SINK_CropMode, VT_UINT, SINK_CROP_SIZE), S_OK);
  EXPECT_EQ(gr.sink->Config().ApplyPending(0), E_FAIL);
  // Counts the notifications. It lives on the stack, so AddRef and Release return a constant and
  // never delete it. The graph is declared earlier and outlives it, which is why it must be
  // removed before the test ends.
  struct counting : IConfigChangeSink {
    int calls = 0;
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT OnConfigChanged(LONG, const GUID*) override {
      ++calls;
      return S_OK;
    }
  } sink;
  // Added after the refused apply, so only what happens from the run onwards is counted.
  gr.sink->Config().AddNotifySink(&sink);
  const std::vector<uint8_t> input = random_bytes(200000, 41);
  std::mt19937 rng(42);
  // The refused batch is still pending while 200000 bytes pass through. The output must equal the
  // input, which shows that the pending crop mode has no effect on the writing.
  EXPECT_EQ(gr.run(random_pieces(input, rng, 5000)), S_OK);
  EXPECT_EQ(zandu_test::read_file(dir.file("out.mpg")), input);
  EXPECT_EQ(gr.sink->Settings().crop_mode, SINK_CROP_NONE);
  // Changing a value of the batch presents it again: now it is accepted.
  ASSERT_EQ(pending(gr.sink, SINK_CropSize, VT_UI8, 64), S_OK);
  EXPECT_EQ(gr.sink->Config().ApplyPending(0), S_OK);
  EXPECT_EQ(gr.sink->Settings().crop_mode, SINK_CROP_SIZE);
  gr.sink->Config().RemoveNotifySink(&sink);
  // The one call belongs to the accepted batch. More would mean that the run had reported the
  // refused batch as well.
  EXPECT_EQ(sink.calls, 1);
}

TEST(SinkParams, StreamAndRegistryRoundTrips) {
  {
    // Declared first in the block, so it is released last, after b and c. The instance d below
    // expects the values of this one.
    filter a;
    ASSERT_EQ(set_param(a.f, SINK_CropSize, VT_UI8, 777), S_OK);
    ASSERT_EQ(set_param(a.f, SINK_StreamPID, VT_UINT, 300), S_OK);
    ASSERT_EQ(set_param(a.f, SINK_StartTime, VT_I8, 1000), S_OK);
    const std::vector<uint8_t> bytes = dsparams_test::Saved(a->Config());
    // Signature, version 3 and the 11 writable parameters.
    ASSERT_GT(bytes.size(), 24u);
    EXPECT_EQ(bytes[16], 3);
    EXPECT_EQ(bytes[20], 11);
    // The helper has reset b to its defaults, so 777, 300 and 1000 can only come from the loaded
    // bytes.
    filter b;
    EXPECT_EQ(dsparams_test::LoadBytes(b->Config(), bytes), S_OK);
    EXPECT_EQ(b->Settings().crop_size, 777u);
    EXPECT_EQ(b->Settings().stream_pid, 300u);
    EXPECT_EQ(b->Settings().start_time, 1000);
    std::vector<uint8_t> other = bytes;
    // Only the version byte differs from the stream that b accepted, so the version alone causes
    // the refusal, and c keeps its default crop size of 1024.
    other[16] = 2;
    filter c;
    EXPECT_EQ(dsparams_test::LoadBytes(c->Config(), other), E_FAIL);
    EXPECT_EQ(c->Settings().crop_size, 1024u);
    // Gives the name a value other than the default, so that the check on d can tell a restored
    // name from a fresh one.
    ASSERT_EQ(a->SetFileName(u"/tmp/elsewhere.mpg", nullptr), S_OK);
  }  // a saves its settings to the registry as it goes
  EXPECT_FALSE(sink::SettingsKey().empty());
  HRESULT hr = S_OK;
  // Made by hand because the filter helper resets to defaults, which would wipe the values just
  // read from the registry.
  auto* d = static_cast<CSinkFilter*>(CSinkFilter::CreateInstance(nullptr, &hr));
  d->NonDelegatingAddRef();
  EXPECT_EQ(d->Settings().crop_size, 777u);
  EXPECT_EQ(d->Settings().start_time, 1000);
  // A new instance always starts with the default name.
  EXPECT_EQ(std::u16string(d->Settings().file_name), u"dump.mpg");
  // Puts the defaults back before the release, so that the 777 and 1000 of this test are not left
  // for later instances to pick up.
  d->Config().ResetToDefaults();
  d->NonDelegatingRelease();
}

// The preview control and the stream-in mixin, in the message selection dialog's template.
#include <windows.h>
#include <ole2.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/Dialog.h"
#include "res/DialogIds.h"
#include "support/TestSupport.h"
#include "ui/OleRichEditCtrl.h"
#include "ui/RichEditManip.h"
#include "uidriver/UiDriver.h"

namespace {

using Callback = COleRichEditCtrl::IExRichEditOleCallback;

class CPreviewDlg : public CDialog, public Utils::CRichEditManipImpl<CPreviewDlg> {
 public:
  CPreviewDlg() : CDialog(IDD_SELECTMSG_DIALOG) {}
  COleRichEditCtrl m_preview;

 protected:
  void DoDataExchange(CDataExchange* dx) override { DDX_Control(dx, IDC_ITEM_PREVIEW, m_preview); }
};

std::string ReadFixture(const std::string& name) {
  std::ifstream in(TestSupport::FixturePath("ui/" + name), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// An RTF document of `lines` paragraphs whose markup dwarfs the control's stream buffer.
std::string BigRtf(int lines, std::string* text) {
  std::string rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Tahoma;}}{\\colortbl;\\red200\\green0\\blue0;}\n";
  for (int i = 0; i < lines; ++i) {
    char line[32];
    std::snprintf(line, sizeof(line), "Line %05d", i);
    rtf += "{\\b\\i\\ul\\cf1\\fs18 ";
    rtf += line;
    rtf += "}\\par\n";
    *text += line;
    *text += "\r";
  }
  text->pop_back();  // the control's last paragraph mark is not part of its text
  return rtf + "}";
}

// Everything a test needs: the dialog on its thread, its window and the preview's.
struct OpenPreview {
  CPreviewDlg dlg;
  UiDriver::UiThread ui{[this] { return dlg.DoModal(); }};
  HWND window = UiDriver::WaitForDialog(ui.Id(), "Select the message for signature");
  HWND preview = UiDriver::WaitForControl(window, IDC_ITEM_PREVIEW);

  ~OpenPreview() {
    if (::IsWindow(window)) UiDriver::Send(window, WM_COMMAND, IDCANCEL);
  }
};

// Long texts: where they part, not all of them.
void ExpectSameText(const std::string& actual, const std::string& expected) {
  const auto mismatch = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
  const size_t at = static_cast<size_t>(mismatch.first - actual.begin());
  EXPECT_TRUE(actual == expected) << "lengths " << actual.size() << " and " << expected.size()
                                  << ", first difference at " << at << ": \"" << actual.substr(at, 40)
                                  << "\" instead of \"" << expected.substr(at, 40) << "\"";
}

struct Chunk {
  LONG asked;
  LONG delivered;
};

struct RecordingCookie {
  Utils::StreamCookie<CStringA> inner;
  std::vector<Chunk> chunks;
  std::string received;
};

DWORD CALLBACK RecordingRead(DWORD_PTR cookie, LPBYTE buffer, LONG size, LONG* delivered) {
  auto* state = reinterpret_cast<RecordingCookie*>(cookie);
  const DWORD result =
      Utils::StreamReadCallback<CStringA>(reinterpret_cast<DWORD_PTR>(&state->inner), buffer, size, delivered);
  state->chunks.push_back({size, *delivered});
  state->received.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(*delivered));
  return result;
}

// Streams `source` into the preview with the real control asking, through a recorder.
RecordingCookie StreamRecorded(OpenPreview& open, const CStringA& source) {
  RecordingCookie cookie{{&source, 0}, {}, {}};
  open.ui.Invoke([&] {
    EDITSTREAM stream{reinterpret_cast<DWORD_PTR>(&cookie), 0, &RecordingRead};
    ::SendMessageA(open.preview, EM_STREAMIN, SF_RTF, reinterpret_cast<LPARAM>(&stream));
  });
  return cookie;
}

std::string StorageName(IStorage* storage) {
  STATSTG stat{};
  if (!storage || FAILED(storage->Stat(&stat, STATFLAG_DEFAULT))) return "";
  std::string name = TestSupport::Narrow(stat.pwcsName);
  ::CoTaskMemFree(stat.pwcsName);
  return name;
}

size_t FilesIn(const std::string& folder) {
  size_t count = 0;

  WIN32_FIND_DATAA data;
  HANDLE find = ::FindFirstFileA((folder + "\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return 0;
  do {
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) ++count;
  } while (::FindNextFileA(find, &data));
  ::FindClose(find);
  return count;
}

// Points the process's temporary folder elsewhere for the scope.
class TempPathOverride {
 public:
  explicit TempPathOverride(const std::string& folder) {
    Save("TMP", m_tmp);
    Save("TEMP", m_temp);
    ::SetEnvironmentVariableA("TMP", folder.c_str());
    ::SetEnvironmentVariableA("TEMP", folder.c_str());
  }
  ~TempPathOverride() {
    ::SetEnvironmentVariableA("TMP", m_tmp.empty() ? nullptr : m_tmp.c_str());
    ::SetEnvironmentVariableA("TEMP", m_temp.empty() ? nullptr : m_temp.c_str());
  }

 private:
  static void Save(const char* name, std::string& out) {
    char value[MAX_PATH] = {};
    if (::GetEnvironmentVariableA(name, value, sizeof(value))) out = value;
  }
  std::string m_tmp, m_temp;
};

// --- The read callback, without a control --------------------------------------------

TEST(StreamReadCallback, DeliversTheSourceInOrderInPiecesOfAtMostTheBuffer) {
  struct Case {
    size_t length;
    LONG buffer;
    std::vector<LONG> pieces;  // what each call delivers, the final 0 included
  };
  const Case cases[] = {
      {0, 4096, {0}},       {1, 4096, {1, 0}}, {4096, 4096, {4096, 0}}, {10000, 4096, {4096, 4096, 1808, 0}},
      {5, 2, {2, 2, 1, 0}},
  };
  for (const Case& c : cases) {
    std::string bytes;
    for (size_t i = 0; i < c.length; ++i) bytes += static_cast<char>('a' + i % 26);
    const CStringA narrow(bytes);
    const std::vector<BYTE> array(bytes.begin(), bytes.end());

    Utils::StreamCookie<CStringA> narrowCookie{&narrow, 0};
    Utils::StreamCookie<std::vector<BYTE>> arrayCookie{&array, 0};
    std::string fromNarrow, fromArray;
    std::vector<LONG> pieces;
    std::vector<BYTE> buffer(static_cast<size_t>(c.buffer));
    for (size_t call = 0; call < c.pieces.size(); ++call) {
      LONG n1 = -1, n2 = -1;
      EXPECT_EQ(Utils::StreamReadCallback<CStringA>(reinterpret_cast<DWORD_PTR>(&narrowCookie), buffer.data(),
                                                    c.buffer, &n1),
                0u);
      fromNarrow.append(reinterpret_cast<char*>(buffer.data()), static_cast<size_t>(n1));
      EXPECT_EQ(Utils::StreamReadCallback<std::vector<BYTE>>(reinterpret_cast<DWORD_PTR>(&arrayCookie), buffer.data(),
                                                             c.buffer, &n2),
                0u);
      fromArray.append(reinterpret_cast<char*>(buffer.data()), static_cast<size_t>(n2));
      EXPECT_EQ(n1, n2);
      pieces.push_back(n1);
    }
    EXPECT_EQ(pieces, c.pieces) << "source " << c.length << ", buffer " << c.buffer;
    EXPECT_EQ(fromNarrow, bytes);
    EXPECT_EQ(fromArray, bytes);
  }
}

// --- Streaming into the real control --------------------------------------------------

TEST(PreviewStreaming, ALargeSourceReachesTheControlInOrderAndWhole) {
  OpenPreview open;
  std::string expected;
  const CStringA rtf(BigRtf(2500, &expected));
  ASSERT_GT(rtf.GetLength(), 60000);

  const RecordingCookie recorded = StreamRecorded(open, rtf);
  ASSERT_GT(recorded.chunks.size(), 3u) << "the control reads in pieces";
  for (const Chunk& chunk : recorded.chunks) EXPECT_LE(chunk.delivered, chunk.asked);
  EXPECT_TRUE(recorded.received == rtf.str()) << "the control received the whole source, in order";
  ExpectSameText(UiDriver::RichEditText(open.preview), expected);

  // The mixin's own path replaces the content with the new document.
  std::string expected2;
  const CStringA rtf2(BigRtf(1800, &expected2));
  open.ui.Invoke([&] { open.dlg.StreamToControl(rtf2, IDC_ITEM_PREVIEW, SF_RTF); });
  ExpectSameText(UiDriver::RichEditText(open.preview), expected2);
  const std::vector<BYTE> bytes(rtf.str().begin(), rtf.str().end());
  open.ui.Invoke([&] { open.dlg.StreamToControl(bytes, IDC_ITEM_PREVIEW, SF_RTF); });
  ExpectSameText(UiDriver::RichEditText(open.preview), expected);
}

TEST(PreviewStreaming, AnEmptySourceEndsAtTheFirstCall) {
  OpenPreview open;
  const RecordingCookie recorded = StreamRecorded(open, CStringA());
  ASSERT_EQ(recorded.chunks.size(), 1u);
  EXPECT_EQ(recorded.chunks[0].delivered, 0);
  EXPECT_GT(recorded.chunks[0].asked, 0);
}

TEST(PreviewStreaming, AnUnknownControlIdIsIgnored) {
  OpenPreview open;
  open.ui.Invoke([&] { ::SetWindowTextA(open.preview, "<NOTHING TO DISPLAY>"); });
  open.ui.Invoke([&] { open.dlg.StreamToControl(CStringA("{\\rtf1 other}"), 4242, SF_RTF); });
  EXPECT_EQ(UiDriver::RichEditText(open.preview), "<NOTHING TO DISPLAY>");
}

TEST(PreviewStreaming, AnEmbeddedPictureLoadsThroughTheCallback) {
  OpenPreview open;
  const CStringA rtf(ReadFixture("picture.rtf"));
  ASSERT_FALSE(rtf.IsEmpty());
  int storagesBefore = -1, storagesAfter = -1;
  open.ui.Invoke([&] {
    storagesBefore = open.dlg.m_preview.GetOleCallback()->GetStorageCount();
    open.dlg.StreamToControl(rtf, IDC_ITEM_PREVIEW, SF_RTF);
    storagesAfter = open.dlg.m_preview.GetOleCallback()->GetStorageCount();
  });
  EXPECT_EQ(UiDriver::RichEditObjectCount(open.ui, open.preview), 1);
  // The Windows control asks for a storage for the picture; Wine's keeps pictures without one.
  EXPECT_LE(storagesAfter - storagesBefore, 1);
  const std::string text = UiDriver::RichEditText(open.preview);
  EXPECT_EQ(text.find("Before the picture"), 0u) << text;
  EXPECT_NE(text.find("after the picture."), std::string::npos) << text;
}

// --- The callback ---------------------------------------------------------------------

TEST(PreviewCallback, IsRegisteredWhenTheControlIsBound) {
  OpenPreview open;
  open.ui.Invoke([&] {
    EXPECT_NE(open.dlg.m_preview.GetOleCallback(), nullptr);
    EXPECT_TRUE(open.dlg.m_preview.IsCallbackSet());
  });
}

TEST(PreviewCallback, NamesStoragesInSequenceAcrossContentReplacements) {
  OpenPreview open;
  std::vector<std::string> names;
  open.ui.Invoke([&] {
    Callback* callback = open.dlg.m_preview.GetOleCallback();
    const CStringA documents[] = {"{\\rtf1 first}", "{\\rtf1 second}", "{\\rtf1 third}"};
    for (const CStringA& document : documents) {
      IStorage* storage = nullptr;
      EXPECT_EQ(callback->GetNewStorage(&storage), S_OK);
      names.push_back(StorageName(storage));
      if (storage) storage->Release();
      open.dlg.StreamToControl(document, IDC_ITEM_PREVIEW, SF_RTF);
    }
    EXPECT_EQ(callback->GetNewStorage(nullptr), E_INVALIDARG);
  });
  EXPECT_EQ(names, (std::vector<std::string>{"REOLEStorage1", "REOLEStorage2", "REOLEStorage3"}));
}

TEST(PreviewCallback, AnswersQueryInterfaceForItsTwoInterfacesOnly) {
  OpenPreview open;
  open.ui.Invoke([&] {
    Callback* callback = open.dlg.m_preview.GetOleCallback();
    const struct {
      const IID* iid;
      HRESULT hr;
    } cases[] = {
        {&IID_IUnknown, S_OK},
        {&__uuidof(IRichEditOleCallback), S_OK},
        {&__uuidof(IRichEditOle), E_NOINTERFACE},
        {&IID_IStorage, E_NOINTERFACE},
        {&IID_IDispatch, E_NOINTERFACE},
        {&IID_IOleClientSite, E_NOINTERFACE},
    };
    for (const auto& c : cases) {
      void* out = reinterpret_cast<void*>(1);
      EXPECT_EQ(callback->QueryInterface(*c.iid, &out), c.hr);
      if (c.hr == S_OK) {
        EXPECT_EQ(out, static_cast<IRichEditOleCallback*>(callback));
        static_cast<IUnknown*>(out)->Release();
      } else {
        EXPECT_EQ(out, nullptr);
      }
    }
    EXPECT_EQ(callback->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  });
}

TEST(PreviewCallback, ActsAsAReadOnlyContainerAndNullsEveryOutParameter) {
  OpenPreview open;
  open.ui.Invoke([&] {
    Callback* callback = open.dlg.m_preview.GetOleCallback();
    auto* junk = reinterpret_cast<void*>(0x1234);
    IOleInPlaceFrame* frame = static_cast<IOleInPlaceFrame*>(junk);
    IOleInPlaceUIWindow* document = static_cast<IOleInPlaceUIWindow*>(junk);
    OLEINPLACEFRAMEINFO info{sizeof(info)};
    EXPECT_EQ(callback->GetInPlaceContext(&frame, &document, &info), E_NOTIMPL) << "no in-place activation";
    EXPECT_EQ(frame, nullptr);
    EXPECT_EQ(document, nullptr);

    IDataObject* data = static_cast<IDataObject*>(junk);
    CHARRANGE range{0, 1};
    EXPECT_EQ(callback->GetClipboardData(&range, RECO_COPY, &data), E_NOTIMPL) << "the control makes its own";
    EXPECT_EQ(data, nullptr);

    HMENU menu = static_cast<HMENU>(junk);
    EXPECT_EQ(callback->GetContextMenu(SEL_TEXT, nullptr, &range, &menu), S_OK);
    EXPECT_EQ(menu, nullptr);

    DWORD effect = DROPEFFECT_COPY;
    EXPECT_EQ(callback->GetDragDropEffect(TRUE, 0, &effect), S_OK);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY)) << "the proposed effect stays";
    CLIPFORMAT format = CF_TEXT;
    EXPECT_EQ(callback->QueryAcceptData(nullptr, &format, RECO_PASTE, TRUE, nullptr), S_OK);
    EXPECT_EQ(format, CF_TEXT);
    EXPECT_EQ(callback->QueryInsertObject(nullptr, nullptr, 0), S_OK);
    EXPECT_EQ(callback->DeleteObject(nullptr), S_OK);
    EXPECT_EQ(callback->ShowContainerUI(TRUE), S_OK);
    EXPECT_EQ(callback->ContextSensitiveHelp(FALSE), S_OK);
  });
}

TEST(PreviewCallback, IsFreedWithItsRootStorageWhenTheWindowIsDestroyed) {
  TestSupport::TempFolder temp;
  TempPathOverride redirect(temp.Path());
  Callback* callback = nullptr;
  {
    OpenPreview open;
    open.ui.Invoke([&] {
      callback = open.dlg.m_preview.GetOleCallback();
      callback->AddRef();  // the test's own reference, to see that all others go
    });
    EXPECT_GT(FilesIn(temp.Path()), 0u) << "the root storage is a temporary compound file";
    UiDriver::Click(open.window, IDCANCEL);
    EXPECT_EQ(open.ui.Join(), IDCANCEL);
    EXPECT_EQ(open.dlg.m_preview.GetOleCallback(), nullptr);
  }
  EXPECT_EQ(callback->Release(), 0u) << "the control and its window released theirs";
  EXPECT_EQ(FilesIn(temp.Path()), 0u) << "the root storage went with the callback";
}

TEST(PreviewCallback, ARootStorageThatCannotBeCreatedFailsTheDialog) {
  TempPathOverride redirect("Z:\\no\\such\\folder\\for\\storages");
  CPreviewDlg dlg;
  UiDriver::UiThread ui([&] { return dlg.DoModal(); });
  EXPECT_EQ(ui.Join(), -1);
  EXPECT_EQ(dlg.m_preview.GetOleCallback(), nullptr);
}

}  // namespace

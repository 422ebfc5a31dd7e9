// Opens the dialogs with the preview filled from an RTF sample and saves a picture of each
// as a BMP: ui_screenshots.exe SAMPLE.rtf OUTPUT_FOLDER
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/Controls.h"
#include "platform/Dialog.h"
#include "res/DialogIds.h"
#include "ui/OleRichEditCtrl.h"
#include "ui/RichEditManip.h"

namespace {

constexpr UINT kCapture = WM_APP + 0x51;

bool SaveWindowBitmap(HWND window, const std::string& path) {
  ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME | RDW_ERASE);
  RECT rect{};
  ::GetWindowRect(window, &rect);
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  HDC screen = ::GetDC(nullptr);
  HDC source = ::GetWindowDC(window);
  HDC memory = ::CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, height, 1, 24, BI_RGB};
  void* bits = nullptr;
  HBITMAP bitmap = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = ::SelectObject(memory, bitmap);
  // The window as drawn, frame included.
  ::BitBlt(memory, 0, 0, width, height, source, 0, 0, SRCCOPY);
  ::ReleaseDC(window, source);
  ::GdiFlush();
  const DWORD stride = ((static_cast<DWORD>(width) * 3 + 3) & ~3u);
  const DWORD size = stride * static_cast<DWORD>(height);
  BITMAPFILEHEADER file{0x4D42, static_cast<DWORD>(sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER) + size), 0, 0,
                        sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER)};
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(&file), sizeof(file));
  out.write(reinterpret_cast<const char*>(&info.bmiHeader), sizeof(info.bmiHeader));
  out.write(static_cast<const char*>(bits), static_cast<std::streamsize>(size));
  ::SelectObject(memory, old);
  ::DeleteObject(bitmap);
  ::DeleteDC(memory);
  ::ReleaseDC(nullptr, screen);
  return out.good();
}

class CSampleDlg : public CDialog, public Utils::CRichEditManipImpl<CSampleDlg> {
 public:
  CSampleDlg(UINT id, int previewId, std::string rtf, std::string output)
      : CDialog(id), m_previewId(previewId), m_rtf(std::move(rtf)), m_output(std::move(output)) {}
  bool saved = false;

  static const Platform::MessageMap* GetThisMessageMap() {
    static const Platform::MessageEntry entries[] = {Platform::OnMessage<&CSampleDlg::OnCapture>(WM_TIMER)};
    static const Platform::MessageMap map{CDialog::GetThisMessageMap(), entries};
    return &map;
  }
  const Platform::MessageMap* GetMessageMap() const override { return GetThisMessageMap(); }

 protected:
  void DoDataExchange(CDataExchange* dx) override { DDX_Control(dx, m_previewId, m_preview); }
  BOOL OnInitDialog() override {
    try {
      CDialog::OnInitDialog();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "dialog %u: %s\n", GetTemplateId(), e.what());
      throw;
    }
    if (GetTemplateId() == IDD_SELECTMSG_DIALOG) FillMessageBrowser();
    if (GetTemplateId() == IDD_HALVERN_DIALOG) FillSettings();
    StreamToControl(m_rtf, m_previewId, SF_RTF);
    // The picture is taken once the window is on the screen and has painted itself.
    ::SetTimer(m_hWnd, kCapture, 800, nullptr);
    return TRUE;
  }

 private:
  void FillSettings() {
    ::CheckDlgButton(m_hWnd, IDC_CHECK_USE_RTF, BST_CHECKED);
    ::CheckDlgButton(m_hWnd, IDC_RADIO_USE_FILE, BST_CHECKED);
    SetDlgItemText(IDC_EDIT_PATH, "C:\\Users\\demo\\AppData\\Roaming\\Orvane Ltd\\Tessaly\\Disclaimers\\sample.rtf");
    GetDlgItem(IDC_SELECT_MESSAGE).EnableWindow(FALSE);
  }
  void FillMessageBrowser() {
    CTreeCtrl tree;
    tree.SubclassDlgItem(IDC_FOLDER_TREE, m_hWnd);
    HTREEITEM store = tree.InsertItem("Mailbox - Demo User");
    tree.InsertItem("Inbox", store);
    HTREEITEM signatures = tree.InsertItem("Signatures", store);
    tree.InsertItem("Sent Items", store);
    tree.Expand(store, TVE_EXPAND);
    tree.SelectItem(signatures);
    CListCtrl list;
    list.SubclassDlgItem(IDC_MESSAGE_LIST, m_hWnd);
    list.SetExtendedStyle(LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
    RECT client{};
    list.GetClientRect(&client);
    const int w = client.right - 2 * ::GetSystemMetrics(SM_CXEDGE);
    list.InsertColumn(0, "Subject", LVCFMT_LEFT, w / 2 + w / 5);
    list.InsertColumn(1, "Created", LVCFMT_LEFT, w / 5);
    list.InsertColumn(2, "Size", LVCFMT_LEFT, w / 10);
    const char* rows[][3] = {{"Corporate disclaimer", "2024-03-01 09:12", "7 KB"},
                             {"Short signature", "2024-02-11 16:40", "2 KB"},
                             {"Legal footer (German)", "2023-12-05 11:03", "3 KB"}};
    for (int i = 0; i < 3; ++i) {
      list.InsertItem(i, rows[i][0]);
      list.SetItemText(i, 1, rows[i][1]);
      list.SetItemText(i, 2, rows[i][2]);
    }
    list.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_LOAD_PROGRESS), SW_HIDE);
  }
  LRESULT OnCapture(WPARAM id, LPARAM) {
    if (id != kCapture) return 0;
    ::KillTimer(m_hWnd, kCapture);
    saved = SaveWindowBitmap(m_hWnd, m_output);
    EndDialog(saved ? IDOK : IDABORT);
    return 0;
  }

  int m_previewId;
  std::string m_rtf;
  std::string m_output;
  COleRichEditCtrl m_preview;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: ui_screenshots SAMPLE.rtf OUTPUT_FOLDER\n");
    return 2;
  }
  ::OleInitialize(nullptr);
  std::ifstream in(argv[1], std::ios::binary);
  const std::string rtf((std::istreambuf_iterator<char>(in)), {});
  const std::string folder = argv[2];
  struct Shot {
    UINT id;
    int preview;
    const char* name;
  };
  int failures = 0;
  for (const Shot& shot : {Shot{IDD_HALVERN_DIALOG, IDC_PREVIEW, "settings-dialog.bmp"},
                           Shot{IDD_SELECTMSG_DIALOG, IDC_ITEM_PREVIEW, "select-message-dialog.bmp"}}) {
    CSampleDlg dialog(shot.id, shot.preview, rtf, folder + "\\" + shot.name);
    const INT_PTR result = dialog.DoModal();
    if (result == -1)
      std::fprintf(stderr, "template %u %s, error %lu\n", shot.id,
                   ::FindResourceA(nullptr, MAKEINTRESOURCEA(shot.id), reinterpret_cast<LPCSTR>(RT_DIALOG)) ? "present" : "missing",
                   ::GetLastError());
    std::printf("%s: %s (%d)\n", shot.name, result == IDOK ? "saved" : "failed", static_cast<int>(result));
    if (result != IDOK) ++failures;
  }
  ::OleUninitialize();
  return failures ? 1 : 0;
}

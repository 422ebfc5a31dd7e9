// Pictures of the dialogs as BMP files:
//   ui_screenshots.exe SAMPLE.rtf OUTPUT_FOLDER DISCLAIMER.rtf MAPI_FIXTURE.json
// The real dialogs run on the stand-in MAPI provider loaded with the fixture, each on a
// thread of its own and driven as a user would: the message selection dialog with the
// "Disclaimers" folder and its first item selected, then the settings dialog for an
// instance using the RTF file, for one using the message chosen in the first dialog, and
// for a new instance right after the first-time proposal of the RTF file.
// The two templates are also shown alone, their preview filled from the RTF sample.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "mapi/MAPISession.h"
#include "macro/SettingsStore.h"
#include "OrvMAPITree/OrvMAPITreeCtrl.h"
#include "platform/Controls.h"
#include "platform/Dialog.h"
#include "platform/ShellFolders.h"
#include "res/DialogIds.h"
#include "ui/HalvernDlg.h"
#include "ui/OleRichEditCtrl.h"
#include "ui/RichEditManip.h"
#include "ui/SelectMsgDlg.h"
#include "standins/mapi32/StandinMapi.h"
#include "uidriver/UiDriver.h"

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
      : CDialog(id), m_templateId(id), m_previewId(previewId), m_rtf(std::move(rtf)), m_output(std::move(output)) {}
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
      std::fprintf(stderr, "dialog %u: %s\n", m_templateId, e.what());
      throw;
    }
    if (m_templateId == IDD_SELECTMSG_DIALOG) FillMessageBrowser();
    if (m_templateId == IDD_HALVERN_DIALOG) FillSettings();
    StreamToControl(m_rtf, m_previewId, SF_RTF);
    // The picture is taken once the window is on the screen and has painted itself.
    ::SetTimer(m_hWnd, kCapture, 800, nullptr);
    return TRUE;
  }

 private:
  void FillSettings() {
    ::CheckDlgButton(m_hWnd, IDC_CHECK_USE_RTF, BST_CHECKED);
    ::CheckDlgButton(m_hWnd, IDC_RADIO_USE_FILE, BST_CHECKED);
    ::SetDlgItemTextA(m_hWnd, IDC_EDIT_PATH,
                      "C:\\Users\\demo\\AppData\\Roaming\\Orvane Ltd\\Tessaly\\Disclaimers\\sample.rtf");
    GetDlgItem(IDC_SELECT_MESSAGE).EnableWindow(FALSE);
  }
  void FillMessageBrowser() {
    CTreeCtrl tree;
    tree.SubclassWindow(::GetDlgItem(m_hWnd, IDC_FOLDER_TREE));
    HTREEITEM store = UiDriver::InsertTreeItem(tree.m_hWnd, "Mailbox - Demo User");
    UiDriver::InsertTreeItem(tree.m_hWnd, "Inbox", store);
    HTREEITEM signatures = UiDriver::InsertTreeItem(tree.m_hWnd, "Signatures", store);
    UiDriver::InsertTreeItem(tree.m_hWnd, "Sent Items", store);
    TreeView_Expand(tree.m_hWnd, store, TVE_EXPAND);
    tree.SelectItem(signatures);
    CListCtrl list;
    list.SubclassWindow(::GetDlgItem(m_hWnd, IDC_MESSAGE_LIST));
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
      LVITEMA item{};
      item.mask = LVIF_TEXT;
      item.iItem = i;
      item.pszText = const_cast<char*>(rows[i][0]);
      list.SendMessage(LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
      for (int column = 1; column < 3; ++column) {
        item.iSubItem = column;
        item.pszText = const_cast<char*>(rows[i][column]);
        list.SendMessage(LVM_SETITEMTEXTA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
      }
    }
    LVITEMA selected{};
    selected.state = selected.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    list.SendMessage(LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&selected));
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_LOAD_PROGRESS), SW_HIDE);
  }
  LRESULT OnCapture(WPARAM id, LPARAM) {
    if (id != kCapture) return 0;
    ::KillTimer(m_hWnd, kCapture);
    saved = SaveWindowBitmap(m_hWnd, m_output);
    EndDialog(saved ? IDOK : IDABORT);
    return 0;
  }

  UINT m_templateId;
  int m_previewId;
  std::string m_rtf;
  std::string m_output;
  COleRichEditCtrl m_preview;
};

// --- The real dialogs ---------------------------------------------------------------

constexpr char kSettingsCaption[] = "Settings of %DISCLAIMER% macro";
constexpr char kSelectCaption[] = "Select the message for signature";
constexpr char kNothing[] = "<NOTHING TO DISPLAY>";
constexpr char kDemoStore[] = "Mailbox - Dana Whitfield";
constexpr char kDemoFolder[] = "Disclaimers";
constexpr char kDemoMessage[] = "Standard disclaimer";

// A settings key of its own under HKCU, deleted with the scope.
class CInstanceKey {
 public:
  explicit CInstanceKey(const char* name) {
    char buffer[128];
    std::snprintf(buffer, sizeof(buffer), "Software\\HalvernScreenshots-%lu\\%s", ::GetCurrentProcessId(), name);
    m_path = buffer;
    ::RegCreateKeyExA(HKEY_CURRENT_USER, m_path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &m_key, nullptr);
  }
  ~CInstanceKey() {
    if (m_key) ::RegCloseKey(m_key);
    ::RegDeleteTreeA(HKEY_CURRENT_USER, m_path.substr(0, m_path.rfind('\\')).c_str());
  }
  CInstanceKey(const CInstanceKey&) = delete;
  CInstanceKey& operator=(const CInstanceKey&) = delete;
  const std::string& Path() const { return m_path; }
  void SetDword(const char* name, DWORD value) const {
    ::RegSetValueExA(m_key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
  }
  void SetString(const char* name, const std::string& value) const {
    ::RegSetValueExA(m_key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>(value.size() + 1));
  }
  void SetBinary(const char* name, const std::vector<BYTE>& value) const {
    ::RegSetValueExA(m_key, name, 0, REG_BINARY, value.data(), static_cast<DWORD>(value.size()));
  }

 private:
  std::string m_path;
  HKEY m_key = nullptr;
};

// What the message selection dialog handed back on OK.
struct ChosenMessage {
  std::string folder;
  std::vector<BYTE> store, message;
};

// The picture of a dialog running on `ui`, taken on the dialog's own thread once it has
// had time to paint.
bool Capture(UiDriver::UiThread& ui, HWND dialog, const std::string& path) {
  ::Sleep(700);
  bool saved = false;
  ui.Invoke([&] { saved = SaveWindowBitmap(dialog, path); });
  return saved;
}

std::string PreviewText(HWND dialog, int id) { return UiDriver::RichEditText(::GetDlgItem(dialog, id)); }

void WaitForPreview(HWND dialog, int id) {
  UiDriver::WaitUntil(
      [&] {
        const std::string text = PreviewText(dialog, id);
        return !text.empty() && text.rfind(kNothing, 0) != 0;
      },
      "the preview shows a disclaimer");
}

// The message selection dialog: the demo folder selected, its list loaded, the first item
// selected and previewed; OK then hands back the chosen message.
bool ShootSelectMessage(const std::string& output, ChosenMessage& chosen) {
  INT_PTR result = -2;
  UiDriver::UiThread ui([&] {
    COrvMAPISession session;
    CSelectMsgDlg dialog(session.Session(), nullptr);
    result = dialog.DoModal();
    chosen.folder = std::string(dialog.GetFolderPath());
    const auto [storeCount, storeBytes] = dialog.GetStoreEntryId();
    const auto [messageCount, messageBytes] = dialog.GetMessageEntryId();
    if (storeBytes) chosen.store.assign(storeBytes, storeBytes + storeCount);
    if (messageBytes) chosen.message.assign(messageBytes, messageBytes + messageCount);
    return result;
  });
  HWND dlg = UiDriver::WaitForDialog(ui.Id(), kSelectCaption);
  HWND tree = UiDriver::WaitForControl(dlg, IDC_FOLDER_TREE);
  HWND list = UiDriver::WaitForControl(dlg, IDC_MESSAGE_LIST);
  const HTREEITEM folder = UiDriver::FindTreeItem(tree, {kDemoStore, kDemoFolder});
  if (!folder)
    throw std::runtime_error(std::string("no folder \"") + kDemoStore + "/" + kDemoFolder + "\" in the tree");
  UiDriver::SelectTreeItem(tree, folder);
  // The list is in the folder's order (newest first); the demo message is among the last.
  const auto demoIndex = [&] {
    for (int i = UiDriver::ListCount(list) - 1; i >= 0; --i)
      if (UiDriver::ListText(list, i, 0) == kDemoMessage) return i;
    return -1;
  };
  try {
    UiDriver::WaitUntil([&] { return demoIndex() >= 0; }, std::string("the list shows \"") + kDemoMessage + "\"");
  } catch (const UiDriver::Timeout&) {
    const HTREEITEM selected = UiDriver::TreeSelection(tree);
    std::fprintf(stderr, "select message: folder \"%s\" selected, %d items\n",
                 selected ? UiDriver::TreeItemText(tree, selected).c_str() : "", UiDriver::ListCount(list));
    throw;
  }
  // The demo message is shown, and becomes the choice handed back on OK.
  UiDriver::SelectListItem(list, demoIndex());
  WaitForPreview(dlg, IDC_ITEM_PREVIEW);
  ui.Invoke([&] { ::SetFocus(list); });
  const bool saved = Capture(ui, dlg, output);
  UiDriver::Click(dlg, IDOK);
  const INT_PTR ended = ui.Join();
  if (ended != IDOK) std::fprintf(stderr, "select message: the dialog ended with %d\n", static_cast<int>(ended));
  return saved;
}

// The message selection dialog on the store of a real mailbox file: its "Inbox\tmp"
// folder selected, the last of its notes selected and previewed, then cancelled.
constexpr char kRealStore[] = "Outlook Data File";
bool ShootRealSelectMessage(const std::string& fixture, const std::string& output) {
  StandinMapiApi mapi;
  if (!mapi.ok() || FAILED(mapi.LoadFixture(fixture)))
    throw std::runtime_error("the mailbox file's fixture did not load: " + mapi.LastLoadError());
  UiDriver::UiThread ui([&] {
    COrvMAPISession session;
    CSelectMsgDlg dialog(session.Session(), nullptr);
    return dialog.DoModal();
  });
  HWND dlg = UiDriver::WaitForDialog(ui.Id(), kSelectCaption);
  HWND tree = UiDriver::WaitForControl(dlg, IDC_FOLDER_TREE);
  HWND list = UiDriver::WaitForControl(dlg, IDC_MESSAGE_LIST);
  const HTREEITEM folder = UiDriver::FindTreeItem(tree, {kRealStore, "Inbox", "tmp"});
  if (!folder) throw std::runtime_error(std::string("no folder \"") + kRealStore + "/Inbox/tmp\" in the tree");
  UiDriver::SelectTreeItem(tree, folder);
  UiDriver::WaitUntil([&] { return UiDriver::ListCount(list) == 4; }, "the list shows the folder's four notes");
  UiDriver::SelectListItem(list, 3);
  WaitForPreview(dlg, IDC_ITEM_PREVIEW);
  ui.Invoke([&] { ::SetFocus(list); });
  const bool saved = Capture(ui, dlg, output);
  ui.PressKey(dlg, VK_ESCAPE);
  ui.Join();
  return saved;
}

// The settings dialog of the instance `key`, once its preview shows the disclaimer.
bool ShootSettings(const CInstanceKey& key, const std::string& output) {
  UiDriver::UiThread ui([&] {
    COrvMAPISession session;
    CHalvernDlg dialog(session.Session(), CStringA(key.Path()), nullptr);
    return dialog.DoModal();
  });
  HWND dlg = UiDriver::WaitForDialog(ui.Id(), kSettingsCaption);
  WaitForPreview(dlg, IDC_PREVIEW);
  ui.Invoke([&] { ::SetFocus(::GetDlgItem(dlg, IDOK)); });
  const bool saved = Capture(ui, dlg, output);
  ui.PressKey(dlg, VK_ESCAPE);
  ui.Join();
  return saved;
}

// --- The folder tree with check boxes --------------------------------------------------

// A mailbox whose folders show every check state; only mail folders are selectable, so
// the calendar and the contacts are disabled (greyed, in italics) and the notes, disabled
// without subfolders, have no box.
constexpr char kCheckStatesFixture[] = R"({"stores": [{"name": "Mailbox - Dana Whitfield", "default": true, "folders": [
  {"name": "Inbox", "special": "inbox", "containerClass": "IPF.Note",
   "folders": [{"name": "Clients", "containerClass": "IPF.Note"}, {"name": "Suppliers", "containerClass": "IPF.Note"}]},
  {"name": "Projects", "containerClass": "IPF.Note",
   "folders": [{"name": "2023", "containerClass": "IPF.Note"}, {"name": "2024", "containerClass": "IPF.Note"}]},
  {"name": "Sent Items", "special": "sent", "containerClass": "IPF.Note"},
  {"name": "Drafts", "special": "drafts", "containerClass": "IPF.Note"},
  {"name": "Calendar", "containerClass": "IPF.Appointment", "folders": [{"name": "Team", "containerClass": "IPF.Note"}]},
  {"name": "Contacts", "containerClass": "IPF.Contact", "folders": [{"name": "Partners", "containerClass": "IPF.Note"}]},
  {"name": "Notes", "containerClass": "IPF.StickyNote"}]}]})";

// The tree in a window of its own, its items given each state, saved once painted.
bool ShootTreeCheckStates(const std::string& output) {
  StandinMapiApi mapi;
  if (!mapi.ok() || FAILED(mapi.LoadFixture(kCheckStatesFixture)))
    throw std::runtime_error("the check-state fixture did not load: " + mapi.LastLoadError());
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = ::DefWindowProcA;
  windowClass.hInstance = ::GetModuleHandleA(nullptr);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = "HalvernTreeShot";
  ::RegisterClassA(&windowClass);
  HWND window = ::CreateWindowExA(0, windowClass.lpszClassName, "Folder tree check states",
                                  WS_POPUP | WS_CAPTION | WS_SYSMENU, 100, 100, 300, 380, nullptr, nullptr,
                                  windowClass.hInstance, nullptr);
  RECT client{};
  ::GetClientRect(window, &client);
  HWND treeWindow = ::CreateWindowExA(WS_EX_CLIENTEDGE, WC_TREEVIEWA, "",
                                      WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT, 7, 7,
                                      client.right - 14, client.bottom - 14, window, reinterpret_cast<HMENU>(109),
                                      windowClass.hInstance, nullptr);
  ::SendMessageA(treeWindow, WM_SETFONT, reinterpret_cast<WPARAM>(::GetStockObject(DEFAULT_GUI_FONT)), FALSE);
  bool saved = false;
  {
    CWnd host;  // offers the tree's notifications to the control
    host.SubclassWindow(window);
    COrvMAPITreeCtrl tree;
    tree.SubclassWindow(treeWindow);
    COrvMAPISession session;
    tree.Initialize(session.Session(), ftMail);
    const HTREEITEM root = TreeView_GetRoot(tree.m_hWnd);
    TreeView_Expand(tree.m_hWnd, root, TVE_EXPAND);
    auto child = [&](HTREEITEM parent, const char* name) {
      for (HTREEITEM i = tree.GetChildItem(parent); i; i = tree.GetNextSiblingItem(i))
        if (UiDriver::TreeItemText(tree.m_hWnd, i) == name) return i;
      throw std::runtime_error(std::string("no folder ") + name);
    };
    // Every folder that can have a box starts unchecked (the control gives none of its
    // own); then the user's actions make the states.
    const HTREEITEM inbox = child(root, "Inbox"), projects = child(root, "Projects");
    const HTREEITEM calendar = child(root, "Calendar"), contacts = child(root, "Contacts");
    for (HTREEITEM parent : {inbox, projects, calendar, contacts}) TreeView_Expand(tree.m_hWnd, parent, TVE_EXPAND);
    for (HTREEITEM parent : {root, inbox, projects, calendar, contacts})
      for (HTREEITEM i = tree.GetChildItem(parent); i; i = tree.GetNextSiblingItem(i))
        if (UiDriver::TreeItemText(tree.m_hWnd, i) != "Notes") tree.SetCheckState(i, csUnchecked);
    tree.ChangeCheckState(child(inbox, "Clients"), caCheck);       // Clients 3, Inbox 4
    tree.ChangeCheckState(inbox, caCheck);                         // Inbox 2: not every subfolder
    tree.ChangeCheckState(child(projects, "2024"), caCheck);       // Projects 4: a subfolder only
    tree.ChangeCheckState(child(root, "Sent Items"), caCheckAll);  // 3
    tree.ChangeCheckState(calendar, caCheck);                      // disabled, every subfolder: 6
    tree.SetCheckState(contacts, csDisabledPartial);               // 5, never set by the control itself
    tree.SelectItem(root);
    ::ShowWindow(window, SW_SHOWNA);
    const DWORD until = ::GetTickCount() + 700;
    MSG msg;
    while (::GetTickCount() < until) {
      while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageA(&msg);
      ::Sleep(20);
    }
    saved = SaveWindowBitmap(window, output);
    tree.Clear();
  }
  ::DestroyWindow(window);
  return saved;
}

// Runs one picture, reporting what went wrong instead of ending the program.
template <class F>
bool Shoot(const char* name, F&& shoot) {
  bool saved = false;
  try {
    saved = shoot();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", name, e.what());
  }
  std::printf("%s: %s\n", name, saved ? "saved" : "failed");
  return saved;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr,
                 "usage: ui_screenshots SAMPLE.rtf OUTPUT_FOLDER DISCLAIMER.rtf MAPI_FIXTURE.json [PST_FIXTURE.json]\n");
    return 2;
  }
  // Before the provider's first use: it loads the fixture then.
  ::SetEnvironmentVariableA("STANDIN_MAPI_FIXTURE", argv[4]);
  ::OleInitialize(nullptr);
  std::ifstream in(argv[1], std::ios::binary);
  const std::string rtf((std::istreambuf_iterator<char>(in)), {});
  const std::string folder = argv[2];
  const std::string disclaimerFile = argv[3];
  int failures = 0;
  {
    // Every message box the dialogs raise is answered at once and told.
    UiDriver::MessageBoxRecorder boxes;

    ChosenMessage chosen;
    if (!Shoot("select-message.bmp", [&] { return ShootSelectMessage(folder + "\\select-message.bmp", chosen); }))
      ++failures;

    if (!Shoot("settings-file-rtf.bmp", [&] {
          CInstanceKey key("file-rtf");
          key.SetDword(Settings::kType, Settings::kSourceFile);
          key.SetDword(Settings::kReplFmtType, Settings::kFormatRtf);
          key.SetString(Settings::kPath, disclaimerFile);
          return ShootSettings(key, folder + "\\settings-file-rtf.bmp");
        }))
      ++failures;

    if (!Shoot("settings-message-text.bmp", [&] {
          if (chosen.store.empty() || chosen.message.empty())
            throw std::runtime_error("no message was chosen in the message selection dialog");
          CInstanceKey key("message-text");
          key.SetDword(Settings::kType, Settings::kSourceMessage);
          key.SetDword(Settings::kReplFmtType, Settings::kFormatPlainText);
          key.SetDword(Settings::kStoreIdCb, static_cast<DWORD>(chosen.store.size()));
          key.SetBinary(Settings::kStoreIdLpb, chosen.store);
          key.SetDword(Settings::kMsgIdCb, static_cast<DWORD>(chosen.message.size()));
          key.SetBinary(Settings::kMsgIdLpb, chosen.message);
          key.SetString(Settings::kFolder, chosen.folder);
          return ShootSettings(key, folder + "\\settings-message-text.bmp");
        }))
      ++failures;

    if (!Shoot("settings-first-time.bmp", [&] {
          // A new instance right after the proposal from a "Disclaimers" folder of its own.
          static std::string appData;
          char temp[MAX_PATH] = {};
          ::GetTempPathA(MAX_PATH, temp);
          appData = std::string(temp) + "HalvernScreenshots-" + std::to_string(::GetCurrentProcessId()) + "-appdata";
          const std::string disclaimers = appData + "\\Orvane Ltd\\Tessaly\\Disclaimers";
          std::filesystem::create_directories(disclaimers);
          std::filesystem::copy_file(disclaimerFile, disclaimers + "\\disclaimer.rtf",
                                     std::filesystem::copy_options::overwrite_existing);
          Platform::SetAppDataFolderHandler([](std::string& path) -> HRESULT {
            path = appData;
            return S_OK;
          });
          CInstanceKey key("first-time");
          key.SetDword(Settings::kFirstTime, 1);
          key.SetDword(Settings::kReplFmtType, Settings::kFormatRtf);
          const bool saved = ShootSettings(key, folder + "\\settings-first-time.bmp");
          std::error_code ignored;
          std::filesystem::remove_all(appData, ignored);
          return saved;
        }))
      ++failures;

    // The last MAPI pictures load fixtures of their own.
    if (!Shoot("tree-check-states.bmp", [&] { return ShootTreeCheckStates(folder + "\\tree-check-states.bmp"); }))
      ++failures;
    if (argc > 5 && !Shoot("select-message-pst.bmp",
                           [&] { return ShootRealSelectMessage(argv[5], folder + "\\select-message-pst.bmp"); }))
      ++failures;

    for (const UiDriver::BoxRecord& box : boxes.Boxes())
      std::fprintf(stderr, "message box \"%s\": %s\n", box.caption.c_str(), box.text.c_str());
  }

  // The templates alone, with the sample in the preview.
  struct Shot {
    UINT id;
    int preview;
    const char* name;
  };
  for (const Shot& shot : {Shot{IDD_HALVERN_DIALOG, IDC_PREVIEW, "template-settings.bmp"},
                           Shot{IDD_SELECTMSG_DIALOG, IDC_ITEM_PREVIEW, "template-select-message.bmp"}}) {
    CSampleDlg dialog(shot.id, shot.preview, rtf, folder + "\\" + shot.name);
    const INT_PTR result = dialog.DoModal();
    if (result == -1)
      std::fprintf(stderr, "template %u %s, error %lu\n", shot.id,
                   ::FindResourceA(nullptr, MAKEINTRESOURCEA(shot.id), reinterpret_cast<LPCSTR>(RT_DIALOG)) ? "present"
                                                                                                            : "missing",
                   ::GetLastError());
    std::printf("%s: %s (%d)\n", shot.name, result == IDOK ? "saved" : "failed", static_cast<int>(result));
    if (result != IDOK) ++failures;
  }
  ::OleUninitialize();
  return failures ? 1 : 0;
}

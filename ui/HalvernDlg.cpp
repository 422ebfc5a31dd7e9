#include "ui/HalvernDlg.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include "errors/Checks.h"
#include "errors/Guards.h"
#include "macro/ActivationContext.h"
#include "macro/HalvernMacro.h"
#include "macro/HalvernModule.h"
#include "macro/HelpUtils.h"
#include "macro/MessageAccess.h"
#include "macro/SettingsStore.h"
#include "macro/SettingsWriter.h"
#include "macro/SourceReader.h"
#include "platform/AfxApp.h"
#include "platform/FileDialog.h"
#include "platform/Handles.h"
#include "platform/MapiMemory.h"
#include "platform/MessageBox.h"
#include "platform/ShellFolders.h"
#include "res/resource.h"
#include "ui/SelectMsgDlg.h"

namespace {

constexpr char kNoDisclaimerFiles[] = "CHalvernMacro::OnInitDialog, no disclaimer files was found!";
constexpr char kRtfFilter[] = "RTF Files (*.rtf)|*.rtf||";
constexpr char kRtfExtension[] = "*.rtf";
// Open-file flags of the file picker: hide read-only, overwrite prompt, path and file must exist.
constexpr DWORD kFilePickerFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;

CStringA LoadResourceString(UINT id) {
  CStringA text;
  text.LoadString(id);
  return text;
}

// Entries of the "Disclaimers" folder that are never proposed: folders, and entries that
// are nothing but a system or a temporary file.
bool IsPassedOver(const WIN32_FIND_DATAA& entry) noexcept {
  const DWORD attributes = entry.dwFileAttributes;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return true;
  if ((attributes & ~DWORD{FILE_ATTRIBUTE_SYSTEM}) == 0) return true;
  if ((attributes & ~DWORD{FILE_ATTRIBUTE_TEMPORARY}) == 0) return true;
  const std::string name = entry.cFileName;
  return name == "." || name == "..";
}

// Raises the error of a failed write or delete of the value `name`.
void CheckSaved(LONG rc, const char* name) {
  std::string detail;
  if (CheckHResult(HRESULT_FROM_WIN32(static_cast<unsigned long>(rc)), detail))
    ThrowCheckFailure((std::string("CHalvernDlg::OnBnClickedOK, saving \"") + name + "\" failed").c_str(), detail);
}

bool SameIdentifier(const CEntryIdBuffer& a, const CEntryIdBuffer& b) noexcept {
  return a.Count() == b.Count() && a.Count() > 0 && std::memcmp(a.View(), b.View(), a.Count()) == 0;
}

}  // namespace

CStringA GetAppDataFolder() {
  static CStringA folder;  // the process's value, computed on the user-interface thread
  if (folder.IsEmpty()) {
    std::string appData;
    const HRESULT hr = Platform::GetAppDataFolderPath(appData);
    if (FAILED(hr)) {
      char code[16] = {};
      snprintf(code, sizeof(code), "0x%08X", static_cast<unsigned>(hr));
      throw std::runtime_error(std::string("GetAppDataFolder, ::SHGetFolderPath( APPDATA ) == ") + code);
    }
    folder = CStringA(appData) + "\\" + "Orvane Ltd" + "\\" + LoadResourceString(IDS_PRODUCT_FOLDER);
  }
  return folder;
}

CStringA GetStringProp(IMessage* message, ULONG propTag) {
  if (!message || PROP_TYPE(propTag) != PT_STRING8) return CStringA();
  SizedSPropTagArray(1, tags) = {1, {propTag}};
  ULONG count = 0;
  LPSPropValue values = nullptr;
  const HRESULT hr = message->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), 0, &count, &values);
  Platform::MapiBuffer<SPropValue> owner(values);
  if (FAILED(hr) || !values || count < 1 || PROP_TYPE(values[0].ulPropTag) != PT_STRING8 || !values[0].Value.lpszA)
    return CStringA();
  return CStringA(values[0].Value.lpszA);
}

HRESULT GetMessageStringProp(IMAPISession* session, const CEntryIdBuffer& storeId, const CEntryIdBuffer& messageId,
                             CStringA& text, ULONG propTag) noexcept {
  HRESULT hr = E_FAIL;
  try {
    CComPtr<IMAPISession> hold(session);
    CComPtr<IMsgStore> store;
    CComPtr<IMessage> message;
    hr = Utils::OpenMessageByIds(hold, storeId.Count(), storeId.View(), messageId.Count(), messageId.View(), store,
                                 message);
    if (SUCCEEDED(hr)) text = GetStringProp(message, propTag);
  } catch (...) {
  }
  return hr;
}

CHalvernDlg::CHalvernDlg(CComPtr<IMAPISession> session, const CHalvernMacro* macro, HWND parent) noexcept
    : CDialog(IDD, parent), m_session(std::move(session)) {
  try {
    if (macro) m_keyPath = macro->GetKeyPath();
  } catch (...) {
    // No path: the dialog opens without a source and OK reports the key it cannot open.
  }
}

CHalvernDlg::~CHalvernDlg() = default;

const Platform::MessageMap* CHalvernDlg::GetThisMessageMap() {
  static const Platform::MessageEntry entries[] = {
      Platform::OnCommand<&CHalvernDlg::OnBnClickedOK>(IDOK),
      Platform::OnCommand<&CHalvernDlg::OnBnClickedUseFile>(IDC_RADIO_USE_FILE),
      Platform::OnCommand<&CHalvernDlg::OnBnClickedUseMessage>(IDC_RADIO_USE_MESSAGE),
      Platform::OnCommand<&CHalvernDlg::OnSelectFile>(IDC_SELECT_FILE),
      Platform::OnCommand<&CHalvernDlg::OnSelectMessage>(IDC_SELECT_MESSAGE),
      Platform::OnCommand<&CHalvernDlg::OnBnClickedHelp>(IDC_HELP_BUTTON),
      Platform::OnCommand<&CHalvernDlg::OnBnClickedUseRtf>(IDC_CHECK_USE_RTF),
  };
  static const Platform::MessageMap map{CDialog::GetThisMessageMap(), entries};
  return &map;
}

void CHalvernDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_RADIO_USE_MESSAGE, m_btnUseMessage);
  DDX_Control(dx, IDC_RADIO_USE_FILE, m_btnUseFile);
  DDX_Control(dx, IDC_CHECK_USE_RTF, m_btnUseRtf);
  DDX_Control(dx, IDC_SELECT_FILE, m_btnSelectFile);
  DDX_Control(dx, IDC_SELECT_MESSAGE, m_btnSelectMessage);
  DDX_Control(dx, IDC_EDIT_PATH, m_editPath);
  DDX_Control(dx, IDC_EDIT_FOLDER, m_editFolder);
  DDX_Control(dx, IDC_EDIT_SUBJECT, m_editSubject);
  DDX_Control(dx, IDC_PREVIEW, m_preview);
}

void CHalvernDlg::SetPreviewText(const char* text) noexcept { m_preview.SetWindowText(text); }

void CHalvernDlg::ShowNothingToDisplay() noexcept {
  try {
    SetPreviewText(LoadResourceString(IDS_NOTHING_TO_DISPLAY));
  } catch (...) {
  }
}

BOOL CHalvernDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  GetDlgItem(IDOK).EnableWindow(FALSE);
  m_btnSelectFile.EnableWindow(FALSE);
  m_btnSelectMessage.EnableWindow(FALSE);

  CRegKey key;
  if (Settings::OpenInstanceKey(key, m_keyPath) != ERROR_SUCCESS) return FALSE;

  m_replacementFormat = Settings::ReadReplacementFormat(key);
  m_btnUseRtf.SetCheck(m_replacementFormat == Settings::kFormatRtf ? BST_CHECKED : BST_UNCHECKED);

  DWORD marker = 0;
  if (Settings::ReadDword(key, Settings::kFirstTime, marker) && !ProposeFirstFile(key)) {
    EndDialog(0);
    return FALSE;
  }

  DWORD type = 0;
  if (!Settings::ReadDword(key, Settings::kType, type) || type > Settings::kSourceMessage) return FALSE;

  CStringA path;
  if (Settings::ReadString(key, Settings::kPath, path)) {
    m_filePath = path;
    m_editPath.SetWindowText(m_filePath);
  }

  ReadConfiguredMessage(key);

  if (type == Settings::kSourceFile) {
    m_btnSelectFile.EnableWindow(TRUE);
    m_btnUseFile.SetCheck(BST_CHECKED);
    if (LoadFilePreview()) GetDlgItem(IDOK).EnableWindow(TRUE);
  } else {
    m_btnSelectMessage.EnableWindow(TRUE);
    m_btnUseMessage.SetCheck(BST_CHECKED);
    if (LoadMessagePreview()) GetDlgItem(IDOK).EnableWindow(TRUE);
  }
  return TRUE;
}

bool CHalvernDlg::ProposeFirstFile(CRegKey& key) {
  try {
    // The folder alone never becomes the file path: a failed proposal leaves none to save.
    CStringA proposal = GetAppDataFolder() + "\\" + "Disclaimers";
    WIN32_FIND_DATAA entry{};
    Platform::UniqueFindHandle find(::FindFirstFileA(proposal + "\\*", &entry));
    if (!find) throw std::runtime_error(kNoDisclaimerFiles);
    bool taken = false;
    do {
      if (IsPassedOver(entry)) continue;
      proposal += "\\";
      proposal += entry.cFileName;
      taken = true;
      break;
    } while (::FindNextFileA(find.get(), &entry));
    find.reset();
    if (!taken) throw std::runtime_error(kNoDisclaimerFiles);
    m_filePath = proposal;

    m_editPath.SetWindowText(m_filePath);
    if (LoadFilePreview()) {
      m_btnUseFile.SetCheck(BST_CHECKED);
      m_btnSelectFile.EnableWindow(TRUE);
      GetDlgItem(IDOK).EnableWindow(TRUE);
      // "Type" only once "Path" is there: never a file source without its file.
      if (Settings::WriteString(key, Settings::kPath, m_filePath) == ERROR_SUCCESS)
        Settings::WriteDword(key, Settings::kType, Settings::kSourceFile);
    }
    Settings::DeleteValue(key, Settings::kFirstTime);
  } catch (const std::runtime_error& error) {
    CStringA text;
    text.Format(LoadResourceString(IDS_CONTINUE_QUESTION), error.what());
    const int answer = Platform::ShowMessageBox(m_hWnd, text, LoadResourceString(IDS_ERROR_CAPTION),
                                                MB_YESNO | MB_ICONEXCLAMATION);
    Settings::DeleteValue(key, Settings::kFirstTime);
    return answer != IDNO;
  } catch (...) {
    // Anything else leaves the marker for the next opening.
  }
  return true;
}

void CHalvernDlg::ReadConfiguredMessage(const CRegKey& key) {
  try {
    if (!Settings::ReadEntryId(key, Settings::kMsgIdCb, Settings::kMsgIdLpb, m_messageId)) return;
    if (!Settings::ReadEntryId(key, Settings::kStoreIdCb, Settings::kStoreIdLpb, m_storeId)) return;
    // The stored folder text goes with the identifiers, so that saving again keeps it
    // even while the message cannot be opened; it is shown only when the message opens.
    CStringA folder;
    if (Settings::ReadString(key, Settings::kFolder, folder)) m_folder = folder;
    CStringA subject;
    if (FAILED(GetMessageStringProp(m_session, m_storeId, m_messageId, subject, PR_SUBJECT_A))) return;
    m_editFolder.SetWindowText(m_folder);
    m_editSubject.SetWindowText(subject);
  } catch (...) {
  }
}

bool CHalvernDlg::LoadFilePreview() noexcept {
  try {
    ShowNothingToDisplay();
    // A path that "Path" could not hold would be saved and never read back.
    if (m_filePath.IsEmpty() || m_filePath.GetLength() > Settings::kMaxStringChars) return false;
    const SourceText text = Utils::ReadFileSource(m_filePath, m_replacementFormat);
    switch (text.kind) {
      case SourceText::Kind::None:
        return false;
      case SourceText::Kind::Wide:
        if (text.wide.empty() || text.wide[0] == L'\0') return false;
        // As Unicode, so the preview shows what the host gets, whatever the code page.
        StreamToControl(text.wide, IDC_PREVIEW, SF_TEXT | SF_UNICODE);
        return true;
      case SourceText::Kind::Narrow:
        if (text.narrow.IsEmpty()) return false;
        if (Utils::IsRtfPath(CStringA(Utils::WithoutQuotes(m_filePath.str()).c_str())) &&
            m_replacementFormat == Settings::kFormatRtf)
          StreamToControl(text.narrow, IDC_PREVIEW, SF_RTF);
        else
          SetPreviewText(text.narrow);
        return true;
    }
  } catch (...) {
  }
  return false;
}

bool CHalvernDlg::LoadMessagePreview() noexcept {
  try {
    ShowNothingToDisplay();
    if (m_storeId.IsEmpty() || m_messageId.IsEmpty()) return false;
    CStringA subject;
    if (FAILED(GetMessageStringProp(m_session, m_storeId, m_messageId, subject, PR_SUBJECT_A))) return false;
    if (m_folder.IsEmpty()) return false;
    m_editFolder.SetWindowText(m_folder);
    m_editSubject.SetWindowText(subject);

    const SourceText body = Utils::ReadMessageSource(m_session, m_storeId, m_messageId, m_replacementFormat);
    if (body.kind != SourceText::Kind::Narrow || body.narrow.IsEmpty()) return false;
    if (m_replacementFormat == Settings::kFormatRtf)
      StreamToControl(body.narrow, IDC_PREVIEW, SF_RTF);
    else
      SetPreviewText(body.narrow);
    return true;
  } catch (...) {
  }
  return false;
}

void CHalvernDlg::OnBnClickedUseFile() {
  GetDlgItem(IDOK).EnableWindow(FALSE);
  m_btnSelectFile.EnableWindow(TRUE);
  m_btnSelectMessage.EnableWindow(FALSE);
  SetPreviewText("");
  if (LoadFilePreview()) GetDlgItem(IDOK).EnableWindow(TRUE);
}

void CHalvernDlg::OnBnClickedUseMessage() {
  GetDlgItem(IDOK).EnableWindow(FALSE);
  m_btnSelectMessage.EnableWindow(TRUE);
  m_btnSelectFile.EnableWindow(FALSE);
  SetPreviewText("");
  if (LoadMessagePreview()) GetDlgItem(IDOK).EnableWindow(TRUE);
}

void CHalvernDlg::OnBnClickedUseRtf() {
  m_replacementFormat = m_btnUseRtf.GetCheck() == BST_CHECKED ? Settings::kFormatRtf : Settings::kFormatPlainText;
  if (m_btnUseFile.GetCheck() == BST_CHECKED) {
    // A file chosen for one format is not taken for the other: the user picks it again.
    m_filePath.Empty();
    m_editPath.SetWindowText(LoadResourceString(IDS_SPECIFY_PATH));
    GetDlgItem(IDOK).EnableWindow(FALSE);
    LoadFilePreview();
  } else {
    LoadMessagePreview();
  }
}

void CHalvernDlg::OnSelectFile() {
  const bool rtf = m_btnUseRtf.GetCheck() == BST_CHECKED;
  CFileDialog dialog(TRUE, rtf ? kRtfExtension : nullptr, nullptr, kFilePickerFlags, rtf ? kRtfFilter : nullptr);
  // The folder of the file the component reads: quotes around the path are not part of it.
  const CStringA path(Utils::WithoutQuotes(m_filePath.str()).c_str());
  CStringA folder;
  const int slash = path.ReverseFind('\\');
  if (slash >= 0) folder = path.Left(slash);
  // "C:" alone would name the drive's current folder, not its root.
  if (folder.GetLength() == 2 && folder[1] == ':') folder += "\\";
  dialog.m_ofn.lpstrInitialDir = folder.IsEmpty() ? nullptr : folder.GetString();
  if (dialog.DoModal() != IDOK) return;
  m_filePath = dialog.GetPathName();
  m_editPath.SetWindowText(m_filePath);
  // A new file that gives nothing is not saved in place of a working one.
  GetDlgItem(IDOK).EnableWindow(LoadFilePreview());
}

void CHalvernDlg::OnSelectMessage() {
  HALVERN_CATCH_SITE("HalvernDlg", [&] {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    CActivationScope activation(_AtlModule.ActivationContext());
    m_editFolder.SetWindowText("");
    CSelectMsgDlg dialog(m_session, nullptr);
    if (dialog.DoModal() != IDOK) return;
    // "Folder" holds at most what reads back; the text shown is the text saved.
    m_folder = Settings::FitStringValue(dialog.GetFolderPath());
    // The views (byte count, bytes) are copied: the message dialog owns the identifiers.
    const auto [storeCount, storeBytes] = dialog.GetStoreEntryId();
    const auto [messageCount, messageBytes] = dialog.GetMessageEntryId();
    m_storeId = CEntryIdBuffer(static_cast<ULONG>(storeCount), storeBytes);
    m_messageId = CEntryIdBuffer(static_cast<ULONG>(messageCount), messageBytes);
    // A new message that gives nothing is not saved in place of a working source.
    GetDlgItem(IDOK).EnableWindow(LoadMessagePreview());
  });
}

void CHalvernDlg::OnBnClickedHelp() { Utils::ShowHelpContext(m_hWnd, kHelpContext); }

void CHalvernDlg::OnBnClickedOK() {
  HALVERN_CATCH_SITE("HalvernDlg", [&] {
    CRegKey key;
    std::string detail;
    if (CheckCondition(Settings::OpenInstanceKey(key, m_keyPath) != ERROR_SUCCESS, detail))
      ThrowCheckFailure("CHalvernDlg::OnBnClickedOK, rkMacro.Create() != ERROR_SUCCESS", detail);

    const DWORD sourceType =
        m_btnUseFile.GetCheck() == BST_CHECKED ? Settings::kSourceFile : Settings::kSourceMessage;
    const DWORD format =
        m_btnUseRtf.GetCheck() == BST_CHECKED ? Settings::kFormatRtf : Settings::kFormatPlainText;
    SaveSettings(key, sourceType, format);
    m_sourceType = sourceType;
    m_replacementFormat = format;
    key.Close();
    CDialog::OnOK();
  });
}

void CHalvernDlg::SaveSettings(CRegKey& key, DWORD sourceType, DWORD format) {
  // The chosen source's values first, then the format, then "Type": a failure before
  // "Type" leaves the source it named before, and the values it relies on, as they were.
  // The other source's values come last; "Type" does not name them.
  DWORD storedType = 0;
  const bool storedMessage = Settings::ReadDword(key, Settings::kType, storedType) &&
                             storedType == Settings::kSourceMessage;
  if (sourceType == Settings::kSourceFile) {
    SaveFileSource(key);
  } else {
    // Rewriting the identifiers "Type" names already is harmless even when it stops half-way.
    CEntryIdBuffer storedStore, storedMessageId;
    const bool same = Settings::ReadEntryId(key, Settings::kStoreIdCb, Settings::kStoreIdLpb, storedStore) &&
                      Settings::ReadEntryId(key, Settings::kMsgIdCb, Settings::kMsgIdLpb, storedMessageId) &&
                      SameIdentifier(storedStore, m_storeId) && SameIdentifier(storedMessageId, m_messageId);
    SaveMessageSource(key, storedMessage && !same);
  }
  CheckSaved(Settings::WriteDword(key, Settings::kReplFmtType, format), Settings::kReplFmtType);
  CheckSaved(Settings::WriteDword(key, Settings::kType, sourceType), Settings::kType);
  if (sourceType == Settings::kSourceFile)
    SaveMessageSource(key, false);
  else
    SaveFileSource(key);
}

void CHalvernDlg::SaveFileSource(CRegKey& key) {
  if (m_filePath.IsEmpty())
    CheckSaved(Settings::DeleteValue(key, Settings::kPath), Settings::kPath);
  else
    CheckSaved(Settings::WriteString(key, Settings::kPath, m_filePath), Settings::kPath);
}

void CHalvernDlg::SaveMessageSource(CRegKey& key, bool typeNamesOtherIds) {
  // When the group replaces other identifiers that "Type" names now, "Type" goes first
  // (checked): a failure part-way then leaves no source, never a mix of two messages.
  if (typeNamesOtherIds) CheckSaved(Settings::DeleteValue(key, Settings::kType), Settings::kType);
  auto check = [&](LONG rc, const char* name) { CheckSaved(rc, name); };
  if (!m_messageId.IsEmpty() && !m_storeId.IsEmpty()) {
    check(Settings::WriteDword(key, Settings::kStoreIdCb, m_storeId.Count()), Settings::kStoreIdCb);
    check(Settings::WriteBinary(key, Settings::kStoreIdLpb, m_storeId.Bytes(), m_storeId.Count()),
          Settings::kStoreIdLpb);
    check(Settings::WriteDword(key, Settings::kMsgIdCb, m_messageId.Count()), Settings::kMsgIdCb);
    check(Settings::WriteBinary(key, Settings::kMsgIdLpb, m_messageId.Bytes(), m_messageId.Count()),
          Settings::kMsgIdLpb);
    // The folder text only labels the message: a failure here leaves the identifiers usable.
    CheckSaved(Settings::WriteString(key, Settings::kFolder, Settings::FitStringValue(m_folder)), Settings::kFolder);
  } else {
    for (const char* name :
         {Settings::kStoreIdCb, Settings::kStoreIdLpb, Settings::kMsgIdCb, Settings::kMsgIdLpb, Settings::kFolder})
      check(Settings::DeleteValue(key, name), name);
  }
}

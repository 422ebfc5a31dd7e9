#include "ui/HalvernDlg.h"

#include <cstdio>
#include <stdexcept>
#include <string>

#include "errors/Checks.h"
#include "errors/Guards.h"
#include "macro/ActivationContext.h"
#include "macro/Diagnosis.h"
#include "macro/HelpUtils.h"
#include "macro/SettingsStore.h"
#include "macro/SettingsWriter.h"
#include "macro/SourceReader.h"
#include "mapi/MessageAccess.h"
#include "platform/AfxApp.h"
#include "platform/FileDialog.h"
#include "platform/Handles.h"
#include "platform/MapiMemory.h"
#include "platform/MessageBox.h"
#include "platform/ShellFolders.h"
#include "res/resource.h"
#include "ui/MessageFolderPath.h"
#include "ui/PreviewBound.h"
#include "ui/SelectMsgDlg.h"

namespace {

constexpr char kNoDisclaimerFiles[] = "CHalvernMacro::OnInitDialog, no disclaimer files was found!";
constexpr char kRtfFilter[] = "RTF Files (*.rtf)|*.rtf||";
constexpr char kRtfExtension[] = "*.rtf";
// Open-file flags of the file picker: hide read-only, overwrite prompt, path and file must exist.
constexpr DWORD kFilePickerFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;

std::string Code(LONG error) {
  char text[16] = {};
  snprintf(text, sizeof(text), "0x%08X", static_cast<unsigned>(HRESULT_FROM_WIN32(static_cast<unsigned long>(error))));
  return text;
}

// Raises the error of a refused save: the value refused, and whether the values already
// changed could be put back.
[[noreturn]] void ThrowSaveFailure(const Settings::WriteResult& result) {
  std::string context =
      std::string("CHalvernDlg::OnBnClickedOK, saving \"") + (result.name ? result.name : "") + "\" failed";
  if (!result.restored)
    context += std::string(", and putting \"") + (result.restoreName ? result.restoreName : "") + "\" back failed (" +
               Code(result.restoreError) + "): the settings may be incomplete";
  else
    context += "; the settings are as they were";
  std::string detail;
  CheckHResult(HRESULT_FROM_WIN32(static_cast<unsigned long>(result.error)), detail);
  ThrowCheckFailure(context.c_str(), detail);
}

// The start of a long text; the preview says it is cut.
Utils::WideText BoundedWide(const Utils::WideText& text) {
  size_t length = 0;
  while (length < text.size() && text[length] != u'\0') ++length;
  const std::u16string shown = Preview::CutText(std::u16string(text.data(), length));
  Utils::WideText bounded(shown.begin(), shown.end());
  bounded.push_back(u'\0');
  return bounded;
}

SelectMessageFault g_selectMessageFault = nullptr;  // set by tests only

}  // namespace

SelectMessageFault SetSelectMessageFault(SelectMessageFault fault) noexcept {
  const SelectMessageFault previous = g_selectMessageFault;
  g_selectMessageFault = fault;
  return previous;
}

bool IsPassedOverByProposal(const WIN32_FIND_DATAA& entry) noexcept {
  const DWORD attributes = entry.dwFileAttributes;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return true;
  if ((attributes & ~DWORD{FILE_ATTRIBUTE_SYSTEM}) == 0) return true;
  if ((attributes & ~DWORD{FILE_ATTRIBUTE_TEMPORARY}) == 0) return true;
  const std::string name = entry.cFileName;
  return name == "." || name == "..";
}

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
    folder = CStringA(appData) + "\\" + "Orvane Ltd" + "\\" + CStringA::FromResource(IDS_PRODUCT_FOLDER);
  }
  return folder;
}

CHalvernDlg::CHalvernDlg(CComPtr<IMAPISession> session, const CStringA& keyPath,
                         const CModuleActivationContext* activation, HWND parent) noexcept
    : CDialog(IDD, parent), m_session(std::move(session)), m_activation(activation) {
  try {
    m_keyPath = keyPath;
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
    SetPreviewText(CStringA::FromResource(IDS_NOTHING_TO_DISPLAY));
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

  // The first-time proposal never replaces a source that works (an administrator may have
  // pushed one into an instance the host marked as new): then only the marker goes.
  DWORD marker = 0;
  if (Settings::ReadDword(key, Settings::kFirstTime, marker)) {
    if (ConfiguredSourceGivesText(key))
      Settings::DeleteValue(key, Settings::kFirstTime);
    else if (!ProposeFirstFile(key)) {
      EndDialog(0);
      return FALSE;
    }
  }

  // One configuration, as GetText reads it.
  Settings::Configuration configuration;
  if (!Settings::ReadConfiguration(key, configuration) || !configuration.hasType) return FALSE;

  if (!configuration.path.IsEmpty()) {
    m_filePath = configuration.path;
    m_editPath.SetWindowText(m_filePath);
  }
  // The stored folder text goes with the identifiers, so that saving again keeps it even while
  // the message cannot be opened; it is shown only when the message opens.
  m_messageId = configuration.messageId;
  m_storeId = configuration.storeId;
  m_folder = configuration.folder;
  // A message source shows its labels with its preview; a file source still shows the
  // message kept beside it.
  if (configuration.type == Settings::kSourceFile) ShowConfiguredMessage();

  if (configuration.type == Settings::kSourceFile) {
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

bool CHalvernDlg::ConfiguredSourceGivesText(const CRegKey& key) {
  try {
    Settings::Configuration configuration;
    if (!Settings::ReadConfiguration(key, configuration) || !configuration.hasType) return false;
    const SourceText text =
        configuration.type == Settings::kSourceFile
            ? (configuration.path.IsEmpty() ? SourceText()
                                            : Utils::ReadFileSource(configuration.path, configuration.format))
            : Utils::ReadMessageSource(m_session, configuration.storeId, configuration.messageId, configuration.format);
    return Diagnosis::TextLength(text) > 0;
  } catch (...) {
    return false;
  }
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
      if (IsPassedOverByProposal(entry)) continue;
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
    text.Format(CStringA::FromResource(IDS_CONTINUE_QUESTION), error.what());
    const int answer = Platform::ShowMessageBox(m_hWnd, text, CStringA::FromResource(IDS_ERROR_CAPTION),
                                                MB_YESNO | MB_ICONEXCLAMATION);
    Settings::DeleteValue(key, Settings::kFirstTime);
    return answer != IDNO;
  } catch (...) {
    // Anything else leaves the marker for the next opening.
  }
  return true;
}

bool CHalvernDlg::OpenChosenMessage(CComPtr<IMsgStore>& store, CComPtr<IMessage>& message) {
  if (m_storeId.IsEmpty() || m_messageId.IsEmpty()) return false;
  return SUCCEEDED(Utils::OpenMessageByIds(m_session, m_storeId.Count(), m_storeId.View(), m_messageId.Count(),
                                           m_messageId.View(), store, message)) &&
         message;
}

void CHalvernDlg::ShowMessageLabels(IMsgStore* store, IMessage* message) {
  const CStringA subject = Utils::GetStringProp(message, PR_SUBJECT_A);
  // "Folder" only labels the message; when it is not there the store tells where it is.
  if (m_folder.IsEmpty()) m_folder = Settings::FitStringValue(MessageFolderPath(store, message));
  m_editFolder.SetWindowText(m_folder);
  m_editSubject.SetWindowText(subject);
}

void CHalvernDlg::ShowConfiguredMessage() {
  try {
    CComPtr<IMsgStore> store;
    CComPtr<IMessage> message;
    if (OpenChosenMessage(store, message)) ShowMessageLabels(store, message);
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
      case SourceText::Kind::None: return false;
      case SourceText::Kind::Wide:
        if (text.wide.empty() || text.wide[0] == L'\0') return false;
        // As Unicode, so the preview shows what the host gets, whatever the code page.
        StreamToControl(BoundedWide(text.wide), IDC_PREVIEW, SF_TEXT | SF_UNICODE);
        return true;
      case SourceText::Kind::Narrow:
        if (text.narrow.IsEmpty()) return false;
        // The narrow form is the RTF as stored; plain text comes as Unicode.
        StreamToControl(Preview::CutRtf(text.narrow.str()), IDC_PREVIEW, SF_RTF);
        return true;
    }
  } catch (...) {
  }
  return false;
}

bool CHalvernDlg::LoadMessagePreview() noexcept {
  try {
    ShowNothingToDisplay();
    // One opening of the message gives its labels and its body.
    CComPtr<IMsgStore> store;
    CComPtr<IMessage> message;
    if (!OpenChosenMessage(store, message)) return false;
    ShowMessageLabels(store, message);

    const SourceText body = Utils::MessageSourceFromBody(Utils::ReadMessageRtfBody(message), m_replacementFormat);
    if (body.kind == SourceText::Kind::Wide) {
      if (body.wide.empty() || body.wide[0] == u'\0') return false;
      StreamToControl(BoundedWide(body.wide), IDC_PREVIEW, SF_TEXT | SF_UNICODE);
      return true;
    }
    // The narrow form is the RTF as stored; plain text came as Unicode above.
    if (body.kind != SourceText::Kind::Narrow || body.narrow.IsEmpty()) return false;
    StreamToControl(Preview::CutRtf(body.narrow.str()), IDC_PREVIEW, SF_RTF);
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
    m_editPath.SetWindowText(CStringA::FromResource(IDS_SPECIFY_PATH));
    GetDlgItem(IDOK).EnableWindow(FALSE);
    LoadFilePreview();
  } else if (m_btnUseMessage.GetCheck() == BST_CHECKED) {
    // OK follows what the message gives in the new format: a body that is only a picture has
    // RTF but no plain text.
    GetDlgItem(IDOK).EnableWindow(LoadMessagePreview());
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
    CActivationScope activation(m_activation);
    m_editFolder.SetWindowText("");
    if (g_selectMessageFault) g_selectMessageFault();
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

    const DWORD sourceType = m_btnUseFile.GetCheck() == BST_CHECKED ? Settings::kSourceFile : Settings::kSourceMessage;
    const DWORD format = m_btnUseRtf.GetCheck() == BST_CHECKED ? Settings::kFormatRtf : Settings::kFormatPlainText;
    CheckChosenSource(sourceType, format);

    Settings::NewSettings settings;
    settings.type = sourceType;
    settings.format = format;
    settings.path = m_filePath;
    settings.storeId = m_storeId;
    settings.messageId = m_messageId;
    settings.folder = m_folder;
    const Settings::WriteResult written = Settings::WriteSettings(key, settings);
    if (!written.ok()) ThrowSaveFailure(written);
    m_sourceType = sourceType;
    m_replacementFormat = format;
    key.Close();
    CDialog::OnOK();
  });
}

void CHalvernDlg::CheckChosenSource(DWORD sourceType, DWORD format) {
  // The file or message may have changed since its preview: what is saved must give text now.
  const SourceText text = sourceType == Settings::kSourceFile
                              ? (m_filePath.IsEmpty() ? SourceText() : Utils::ReadFileSource(m_filePath, format))
                              : Utils::ReadMessageSource(m_session, m_storeId, m_messageId, format);
  if (Diagnosis::TextLength(text) > 0) return;
  // The preview shows what is there now, and OK waits for a source that gives text.
  GetDlgItem(IDOK).EnableWindow(sourceType == Settings::kSourceFile ? LoadFilePreview() : LoadMessagePreview());
  Diagnosis::Finding why = text.why;
  if (text.kind != SourceText::Kind::None || why.reason == Diagnosis::Reason{})
    why = {Diagnosis::Reason::NoText,
           sourceType == Settings::kSourceFile ? "\"" + m_filePath.str() + "\"" : "the message"};
  throw std::runtime_error("CHalvernDlg::OnBnClickedOK, not saved: " + Diagnosis::Describe(why));
}

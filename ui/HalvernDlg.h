#pragma once
// CHalvernDlg: the settings dialog of one macro instance (template 115): the source of
// the disclaimer (a file or a stored message), the replacement format and a preview.
// It reads the instance key while it opens and writes it only on OK.
#include <windows.h>

#include "mapi/EntryIdBuffer.h"
#include "mapi/MapiHeaders.h"
#include "platform/ComPtr.h"
#include "platform/Controls.h"
#include "platform/Dialog.h"
#include "platform/RegKey.h"
#include "platform/String.h"
#include "res/DialogIds.h"
#include "ui/OleRichEditCtrl.h"
#include "ui/RichEditManip.h"

class CModuleActivationContext;

// The product's folder under the user's application data folder
// ("<AppData>\Orvane Ltd\Tessaly"), kept for the process once it was found. Raises
// std::runtime_error with the shell's failure code.
CStringA GetAppDataFolder();

// The entries of the "Disclaimers" folder that the first-time proposal never takes: every
// folder (whatever its other bits: a folder is no disclaimer), an entry that is nothing but a
// system or nothing but a temporary file, and "." and "..".
bool IsPassedOverByProposal(const WIN32_FIND_DATAA& entry) noexcept;

// Tests only: a function that the message source's "Select..." calls inside its guard, where
// the message selection dialog runs, so that a test can raise there. Null: none. Returns the
// previous one.
using SelectMessageFault = void (*)();
SelectMessageFault SetSelectMessageFault(SelectMessageFault fault) noexcept;

class CHalvernDlg : public CDialog, public Utils::CRichEditManipImpl<CHalvernDlg> {
 public:
  enum { IDD = IDD_HALVERN_DIALOG };
  // The help topic of the dialog.
  static constexpr DWORD kHelpContext = 13;

  // The dialog works on the instance key at keyPath, with the session for its message source
  // and previews; the message selection dialog runs in the activation context (none: the
  // caller's).
  CHalvernDlg(CComPtr<IMAPISession> session, const CStringA& keyPath, const CModuleActivationContext* activation,
              HWND parent = nullptr) noexcept;
  ~CHalvernDlg() override;

  static const Platform::MessageMap* GetThisMessageMap();
  const Platform::MessageMap* GetMessageMap() const override { return GetThisMessageMap(); }

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;

  void OnBnClickedOK();
  void OnBnClickedUseFile();
  void OnBnClickedUseMessage();
  void OnSelectFile();
  void OnSelectMessage();
  void OnBnClickedHelp();
  void OnBnClickedUseRtf();

  // Fill the preview from the current source; true when something was shown.
  bool LoadFilePreview() noexcept;
  bool LoadMessagePreview() noexcept;

 private:
  // Opening step: the proposal from the "Disclaimers" folder; false when the user chose
  // to close the dialog.
  bool ProposeFirstFile(CRegKey& key);
  // True when the instance's configured source gives text (the first-time proposal then
  // leaves it alone).
  bool ConfiguredSourceGivesText(const CRegKey& key);
  // Opening step: the configured message's identifiers, folder and subject.
  void ShowConfiguredMessage();
  // Opens the chosen message; false when it has no identifiers or does not open.
  bool OpenChosenMessage(CComPtr<IMsgStore>& store, CComPtr<IMessage>& message);
  // Shows the message's subject and folder path ("Folder", or the store's path when empty).
  void ShowMessageLabels(IMsgStore* store, IMessage* message);
  // At OK: the chosen source read once more; raises std::runtime_error saying why it gives no text.
  void CheckChosenSource(DWORD sourceType, DWORD format);
  void SetPreviewText(const char* text) noexcept;
  void ShowNothingToDisplay() noexcept;

  CButton m_btnUseMessage;
  CButton m_btnUseFile;
  CButton m_btnUseRtf;
  CButton m_btnSelectFile;
  CButton m_btnSelectMessage;
  CEdit m_editPath;
  CEdit m_editFolder;
  CEdit m_editSubject;
  COleRichEditCtrl m_preview;

  CStringA m_filePath;
  CStringA m_folder;
  DWORD m_sourceType = 0;
  CEntryIdBuffer m_messageId;
  CEntryIdBuffer m_storeId;
  CComPtr<IMAPISession> m_session;
  CStringA m_keyPath;  // the instance key's path, taken when the dialog was created
  const CModuleActivationContext* m_activation = nullptr;
  DWORD m_replacementFormat = 0;
};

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

class CHalvernDlg : public CDialog, public Utils::CRichEditManipImpl<CHalvernDlg> {
 public:
  enum { IDD = IDD_HALVERN_DIALOG };
  // The help topic of the dialog.
  static constexpr DWORD kHelpContext = 13;

  // The dialog works on a copy of the instance's settings key path: a later call on the
  // macro object (for another instance) while the dialog runs does not change it. The
  // message selection dialog runs in the activation context (none: the caller's).
  CHalvernDlg(CComPtr<IMAPISession> session, const CStringA& keyPath,
              const CModuleActivationContext* activationContext, HWND parent = nullptr) noexcept;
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
  // Opening step: the configured message's identifiers, folder and subject.
  void ReadConfiguredMessage(const CRegKey& key);
  // OK's writes, in an order that keeps "Type" naming a source whose values are all
  // written; raises std::runtime_error with the value's name and code at the first failure.
  void SaveSettings(CRegKey& key, DWORD sourceType, DWORD format);
  void SaveFileSource(CRegKey& key);
  void SaveMessageSource(CRegKey& key, bool typeNamesOtherIds);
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
  const CModuleActivationContext* m_activationContext;
  DWORD m_replacementFormat = 0;
};

// The labels of the component's dialog templates in the templates' own font: every text
// fits its control, so nothing wraps out of sight (what wraps here wraps on Windows too).
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "res/DialogIds.h"

namespace {

INT_PTR CALLBACK QuietDialogProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

struct Label {
  std::string text;
  RECT client;
  HWND hwnd;
};

std::vector<Label> TextLabels(HWND dialog) {
  std::vector<Label> labels;
  for (HWND child = ::GetWindow(dialog, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    char className[32] = {};
    ::GetClassNameA(child, className, sizeof(className));
    const DWORD type = static_cast<DWORD>(::GetWindowLongA(child, GWL_STYLE)) & SS_TYPEMASK;
    if (lstrcmpiA(className, "Static") != 0 || type > SS_RIGHT) continue;  // text statics only
    char text[512] = {};
    ::GetWindowTextA(child, text, sizeof(text));
    if (!*text) continue;
    Label label{text, {}, child};
    ::GetClientRect(child, &label.client);
    labels.push_back(label);
  }
  return labels;
}

TEST(DialogTemplateText, EveryLabelFitsItsControlInTheTemplateFont) {
  ::LoadLibraryA("riched20.dll");
  INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_TREEVIEW_CLASSES | ICC_LISTVIEW_CLASSES};
  ::InitCommonControlsEx(&controls);
  for (int id : {IDD_HALVERN_DIALOG, IDD_SELECTMSG_DIALOG, IDD_PLEASEWAIT_DIALOG}) {
    SCOPED_TRACE("template " + std::to_string(id));
    // Never shown: the template's layout in its font is all that is measured.
    HWND dialog = ::CreateDialogParamA(::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(id), nullptr, QuietDialogProc, 0);
    ASSERT_NE(dialog, nullptr);
    HFONT font = reinterpret_cast<HFONT>(::SendMessageA(dialog, WM_GETFONT, 0, 0));
    HDC dc = ::GetDC(dialog);
    HGDIOBJ old = ::SelectObject(dc, font);
    char face[LF_FACESIZE] = {};
    ::GetTextFaceA(dc, sizeof(face), face);
    EXPECT_STREQ(face, "Tahoma") << "the templates' font is installed in the prefix";
    const std::vector<Label> labels = TextLabels(dialog);
    EXPECT_FALSE(labels.empty());
    for (const Label& label : labels) {
      RECT needed = label.client;
      ::DrawTextA(dc, label.text.c_str(), -1, &needed, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
      EXPECT_LE(needed.bottom - needed.top, label.client.bottom - label.client.top)
          << "\"" << label.text << "\" wraps in its " << label.client.right << " px";
      EXPECT_LE(needed.right - needed.left, label.client.right) << "\"" << label.text << "\"";
    }
    ::SelectObject(dc, old);
    ::ReleaseDC(dialog, dc);
    ::DestroyWindow(dialog);
  }
}

}  // namespace

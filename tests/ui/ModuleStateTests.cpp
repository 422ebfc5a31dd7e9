// Module state: the component's resources are found inside its scope, the host's outside.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/AfxApp.h"
#include "platform/String.h"
#include "uidriver/UiDriver.h"

namespace {

constexpr UINT kComponentString = 9001;
constexpr UINT kComponentDialog = 9002;

struct Module {
  HMODULE handle = ::LoadLibraryA("uitest_module.dll");
  using ResourceHandleFn = HINSTANCE (*)(int);
  using LoadStringFn = int (*)(int, UINT, char*, int);
  using RunDialogFn = INT_PTR (*)(int, UINT);
  // GetProcAddress answers a generic function pointer; through void* it becomes the export's type.
  ResourceHandleFn resourceHandle =
      reinterpret_cast<ResourceHandleFn>(reinterpret_cast<void*>(::GetProcAddress(handle, "ModuleResourceHandle")));
  LoadStringFn loadString =
      reinterpret_cast<LoadStringFn>(reinterpret_cast<void*>(::GetProcAddress(handle, "ModuleLoadString")));
  RunDialogFn runDialog =
      reinterpret_cast<RunDialogFn>(reinterpret_cast<void*>(::GetProcAddress(handle, "ModuleRunDialog")));
  ~Module() {
    if (handle) ::FreeLibrary(handle);
  }
};

TEST(ModuleState, TheComponentsResourcesAreFoundInsideItsScopeOnly) {
  Module module;
  ASSERT_NE(module.handle, nullptr);
  ASSERT_TRUE(module.resourceHandle && module.loadString && module.runDialog);
  struct Case {
    int inScope;
    HINSTANCE resources;
    int found;
  };
  for (const Case& c : {Case{0, ::GetModuleHandleA(nullptr), 0}, Case{1, module.handle, 1}}) {
    SCOPED_TRACE(c.inScope ? "inside the scope" : "outside the scope");
    EXPECT_EQ(module.resourceHandle(c.inScope), c.resources);
    char text[64] = {};
    EXPECT_EQ(module.loadString(c.inScope, kComponentString, text, sizeof(text)), c.found);
    EXPECT_EQ(std::string(text), c.found ? "Only in the component" : "");
  }
  EXPECT_EQ(module.runDialog(0, kComponentDialog), -1) << "the host has no such template";
  UiDriver::UiThread ui([&] { return module.runDialog(1, kComponentDialog); });
  HWND dialog = UiDriver::WaitForDialog(ui.Id(), "Component-only dialog");
  EXPECT_EQ(UiDriver::Font(dialog).face, "Tahoma");
  UiDriver::Click(dialog, IDOK);
  EXPECT_EQ(ui.Join(), IDOK);
}

TEST(ModuleState, AScopeHoldsForItsThreadAndRestoresThePreviousState) {
  Module module;
  ASSERT_NE(module.handle, nullptr);
  AFX_MODULE_STATE component{module.handle, module.handle, nullptr};
  CStringA text;
  EXPECT_FALSE(text.LoadString(kComponentString));
  {
    AFX_MANAGE_STATE(&component);
    EXPECT_EQ(AfxGetResourceHandle(), module.handle);
    EXPECT_TRUE(text.LoadString(kComponentString));
    {
      AFX_MANAGE_STATE(AfxGetStaticModuleState());  // this program's own
      EXPECT_EQ(AfxGetResourceHandle(), ::GetModuleHandleA(nullptr));
    }
    EXPECT_EQ(AfxGetResourceHandle(), module.handle) << "the inner scope restored the outer one";
    HINSTANCE other = nullptr;
    std::thread([&] { other = AfxGetResourceHandle(); }).join();
    EXPECT_EQ(other, ::GetModuleHandleA(nullptr)) << "another thread keeps the host's state";
  }
  EXPECT_EQ(AfxGetResourceHandle(), ::GetModuleHandleA(nullptr));
  EXPECT_FALSE(text.LoadString(kComponentString));
}

}  // namespace

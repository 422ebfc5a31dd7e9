#include "platform/MessageBox.h"

namespace Platform {
namespace {
MessageBoxHandler g_handler = nullptr;
}

int ShowMessageBox(HWND owner, const char* text, const char* caption, UINT flags) {
  if (MessageBoxHandler handler = g_handler) return handler(owner, text, caption, flags);
  return MessageBoxA(owner, text, caption, flags);
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
  MessageBoxHandler previous = g_handler;
  g_handler = handler;
  return previous;
}

}  // namespace Platform

// A stand-in mail client: an executable with a version resource, registered by the
// tests as "Outlook.Application" so that the component's version probe finds it.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return 0; }

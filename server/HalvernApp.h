#pragma once
// The framework application object of the DLL: gives the dialogs an application and a
// module state; does no more than the base class.
#include "platform/AfxApp.h"

class CHalvernApp : public CWinApp {};

extern CHalvernApp theApp;

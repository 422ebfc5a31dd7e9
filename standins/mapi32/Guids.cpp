// The MAPI interface IDs, defined once for the provider.
#define INITGUID
#define USES_IID_IMAPISession
#define USES_IID_IMAPITable
#define USES_IID_IMAPIProp
#define USES_IID_IMsgStore
#define USES_IID_IMessage
#define USES_IID_IMAPIContainer
#define USES_IID_IMAPIFolder
#include <windows.h>
#include <initguid.h>
#include <mapiguid.h>

#include "Provider.h"

namespace standin {
// {6E6C6148-7265-4E6E-9A10-5354414E4449}: private, answers "is this one of ours?".
const IID IID_IStandinObject = {0x6E6C6148, 0x7265, 0x4E6E, {0x9A, 0x10, 0x53, 0x54, 0x41, 0x4E, 0x44, 0x49}};
}

#pragma once
// The display path of the folder that holds a message, as the folder tree shows it: two
// backslashes, the store's name, then the folders below the store's top folder, each after a
// backslash ("\\Mailbox\\Inbox\\Legal"). For a configured message whose "Folder" label is
// missing: the dialog shows where the message is, read from the store itself.
#include "mapi/MapiHeaders.h"
#include "platform/String.h"

// Empty when the store or a folder on the way cannot be read.
CStringA MessageFolderPath(IMsgStore* store, IMessage* message);

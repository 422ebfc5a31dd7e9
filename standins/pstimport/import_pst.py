#!/usr/bin/python3
"""Converts mailbox files (PST) into one fixture of the stand-in MAPI provider.

    import_pst.py [--expect EXPECT.json] OUT.json FILE.pst...

One store per file, read through libpff (Debian's python3-pypff). OUT.json is the
fixture (format: standins/mapi32/README.md); EXPECT.json, when asked for, is what the
file holds as libpff reads it, for tests that compare the component's view with the
file's: every folder under the IPM subtree with its class and role, every message with
its class, subject, creation time, size, body forms, the decompressed RTF and PR_BODY.

Entry identifiers: a PST keeps no PR_ENTRYID; its store makes one from 4 zero flag
bytes, the store's PR_RECORD_KEY (16 bytes, the provider UID of the file) and the node
id of the folder or message (4 bytes, little-endian), as the identifiers the file holds
(PR_IPM_SUBTREE_ENTRYID and the others) show. libpff gives the record key and the node
ids, so the importer builds them the same way.
"""
import base64
import json
import struct
import sys

try:
    import pypff
except ImportError:
    sys.exit("import-pst: python3-pypff is not installed (./run setup installs it)")

# Property ids (the type comes from the file).
PR_MESSAGE_CLASS = 0x001A
PR_SUBJECT = 0x0037
PR_MESSAGE_SIZE = 0x0E08
PR_RECORD_KEY = 0x0FF9
PR_BODY = 0x1000
PR_RTF_COMPRESSED = 0x1009
PR_HTML = 0x1013
PR_ATTR_HIDDEN = 0x10F4
PR_DISPLAY_NAME = 0x3001
PR_CREATION_TIME = 0x3007
PR_CONTENT_COUNT = 0x3602
PR_SUBFOLDERS = 0x360A
PR_CONTAINER_CLASS = 0x3613
PR_IPM_SUBTREE_ENTRYID = 0x35E0
PR_INTERNET_CPID = 0x3FDE
PR_PST_PASSWORD = 0x67FF
# Entry identifiers of special folders: on the store (outbox, wastebasket, sent mail,
# views, common views, finder) and on the root folder and the inbox (appointment ...
# drafts, and the lists after them).
STORE_FOLDER_IDS = range(0x35E2, 0x35E8)
FOLDER_FOLDER_IDS = range(0x36D0, 0x36E0)
PR_IPM_OUTBOX_ENTRYID = 0x35E2
PR_IPM_WASTEBASKET_ENTRYID = 0x35E3
PR_IPM_SENTMAIL_ENTRYID = 0x35E4
PR_IPM_DRAFTS_ENTRYID = 0x36D7

PT_LONG, PT_BOOLEAN, PT_STRING8, PT_UNICODE, PT_SYSTIME, PT_BINARY = 0x3, 0xB, 0x1E, 0x1F, 0x40, 0x102


class ImportError_(Exception):
    pass


def libpff_reason(error):
    """The innermost cause in libpff's chain of messages, without the function names."""
    parts = [p.strip() for p in str(error).split(". ") if p.strip()]
    cause = parts[1] if len(parts) > 1 else (parts[0] if parts else "unknown error")
    return cause.split(": ", 1)[-1].rstrip(".")


def props_of(item):
    """The item's properties as {id: (type, raw bytes)}, first record set."""
    out = {}
    for record_set in item.record_sets:
        for entry in record_set.entries:
            out.setdefault(entry.entry_type, (entry.value_type, entry.data or b""))
        break
    return out


def text(value, codepage):
    vtype, data = value
    if vtype == PT_UNICODE:
        return data.decode("utf-16-le", errors="replace").rstrip("\0")
    if vtype == PT_STRING8:
        return data.decode(codepage, errors="replace").rstrip("\0")
    raise ImportError_("a string property of type 0x%X" % vtype)


def long_of(value):
    return struct.unpack("<i", value[1][:4])[0]


def bool_of(value):
    return value[1][:1] != b"\0"


def filetime_of(value):
    return struct.unpack("<Q", value[1][:8])[0]


def strip_prefix_marker(subject):
    # A stored subject may start with 0x01 and one character giving the length of its
    # prefix ("RE: "); the store answers PR_SUBJECT without those two characters.
    if subject.startswith("\x01") and len(subject) >= 2:
        return subject[2:]
    return subject


class StoreReader:
    def __init__(self, path, index):
        self.path = path
        self.index = index
        self.file = pypff.file()
        try:
            self.file.open(path)
        except (IOError, OSError) as e:
            raise ImportError_("cannot read %s as a mailbox file (%s)" % (path, libpff_reason(e)))
        codepage = self.file.ascii_codepage or "windows-1252"
        self.codepage = codepage if codepage != "ascii" else "windows-1252"
        try:
            store = self.file.get_message_store()
            self.root = self.file.get_root_folder()
        except (IOError, OSError) as e:
            raise ImportError_("cannot read %s as a mailbox file (%s)" % (path, libpff_reason(e)))
        if store is None or self.root is None:
            raise ImportError_("%s holds no message store" % path)
        self.store_props = props_of(store)
        password = self.store_props.get(PR_PST_PASSWORD)
        if password and long_of(password) != 0:
            raise ImportError_("%s is password-protected; the stand-in store cannot open it" % path)
        key = self.store_props.get(PR_RECORD_KEY)
        if not key or len(key[1]) != 16:
            raise ImportError_("%s has no 16-byte record key on its store" % path)
        self.record_key = key[1]
        subtree = self.store_props.get(PR_IPM_SUBTREE_ENTRYID)
        if not subtree or len(subtree[1]) != 24:
            raise ImportError_("%s has no IPM subtree" % path)
        self.subtree_nid = struct.unpack("<I", subtree[1][20:24])[0]
        self.name = text(self.store_props[PR_DISPLAY_NAME], self.codepage) if PR_DISPLAY_NAME in self.store_props \
            else "Personal Folders"

    def entry_id(self, nid):
        return b"\0\0\0\0" + self.record_key + struct.pack("<I", nid)

    def hex_id(self, nid):
        return self.entry_id(nid).hex().upper()

    def folder_props(self, props):
        """The fixture's props for a folder: what the file holds, nothing more."""
        out = {}
        for pid, tag_name in ((PR_SUBFOLDERS, "PR_SUBFOLDERS"), (PR_CONTENT_COUNT, "PR_CONTENT_COUNT")):
            if pid in props:
                out[tag_name] = bool_of(props[pid]) if pid == PR_SUBFOLDERS else long_of(props[pid])
            else:
                out[tag_name] = None
        if PR_ATTR_HIDDEN in props:
            out["0x10F4000B"] = bool_of(props[PR_ATTR_HIDDEN])
        for pid in FOLDER_FOLDER_IDS:
            if pid in props and props[pid][0] == PT_BINARY:
                out["0x%04X0102" % pid] = props[pid][1].hex().upper()
        return out

    def message(self, item, expect):
        props = props_of(item)
        m = {"entryId": self.hex_id(item.identifier)}
        cls = text(props[PR_MESSAGE_CLASS], self.codepage) if PR_MESSAGE_CLASS in props else None
        subject = strip_prefix_marker(text(props[PR_SUBJECT], self.codepage)) if PR_SUBJECT in props else None
        created = filetime_of(props[PR_CREATION_TIME]) if PR_CREATION_TIME in props else None
        size = long_of(props[PR_MESSAGE_SIZE]) if PR_MESSAGE_SIZE in props else None
        extra = {}
        if cls is not None:
            m["class"] = cls
        else:
            extra["PR_MESSAGE_CLASS"] = None
        if subject is not None:
            m["subject"] = subject
        if created is not None:
            m["created"] = created  # the FILETIME as a number: exact to the 100 ns
        if size is not None:
            m["size"] = size
        rtf = props.get(PR_RTF_COMPRESSED)
        if rtf and rtf[0] == PT_BINARY:
            m["bodyBase64"] = base64.b64encode(rtf[1]).decode()
        html = props.get(PR_HTML)
        if html:
            data = html[1] if html[0] == PT_BINARY else text(html, self.codepage).encode("utf-8")
            extra["0x10130102"] = {"base64": base64.b64encode(data).decode()}
            # The code page of the HTML's bytes: the message's, or UTF-8 for a string read here.
            cpid = props.get(PR_INTERNET_CPID)
            if html[0] != PT_BINARY:
                extra["0x3FDE0003"] = 65001
            elif cpid and cpid[0] == PT_LONG:
                extra["0x3FDE0003"] = long_of(cpid)
        body = props.get(PR_BODY)
        plain = text(body, self.codepage) if body else None
        if plain is not None:
            m["text"] = plain
        if extra:
            m["props"] = extra
        if expect is not None:
            e = {"entryId": m["entryId"], "class": cls, "subject": subject, "created": created, "size": size,
                 "hasRtf": bool(rtf), "hasHtml": bool(html), "hasBody": plain is not None}
            if rtf:
                try:
                    e["rtf"] = base64.b64encode(item.rtf_body or b"").decode()
                except (IOError, OSError):
                    e["rtf"] = None  # libpff cannot decompress it either
            if plain is not None:
                e["body"] = plain
            expect.append(e)
        return m

    def folder(self, item, path, expect):
        props = props_of(item)
        name = text(props[PR_DISPLAY_NAME], self.codepage) if PR_DISPLAY_NAME in props else ""
        f = {"name": name, "entryId": self.hex_id(item.identifier)}
        cls = text(props[PR_CONTAINER_CLASS], self.codepage) if PR_CONTAINER_CLASS in props else None
        if cls is not None:
            f["containerClass"] = cls
        f["props"] = self.folder_props(props)
        entry = None
        if expect is not None:
            entry = {"path": path + [name], "entryId": f["entryId"], "containerClass": cls,
                     "hasSubfolders": bool_of(props[PR_SUBFOLDERS]) if PR_SUBFOLDERS in props else None,
                     "messages": []}
            expect.append(entry)
        f["messages"] = [self.message(m, entry["messages"] if entry else None) for m in item.sub_messages]
        f["folders"] = [self.folder(s, path + [name], expect)[0] for s in item.sub_folders]
        return f, props

    def read(self, is_default, expect):
        subtree = None
        root_folders = []
        for child in self.root.sub_folders:
            if child.identifier == self.subtree_nid:
                subtree = child
            else:
                root_folders.append(child)
        if subtree is None:
            raise ImportError_("%s: the IPM subtree (node %d) is not a folder of the root" % (self.path, self.subtree_nid))
        folders_expect = [] if expect is not None else None
        subtree_messages = [] if expect is not None else None
        sub_props = props_of(subtree)
        store = {
            "name": self.name,
            "default": is_default,
            "rootEntryId": self.hex_id(self.root.identifier),
            "subtreeEntryId": self.hex_id(subtree.identifier),
            "subtreeName": text(sub_props[PR_DISPLAY_NAME], self.codepage) if PR_DISPLAY_NAME in sub_props else "",
            "rootProps": self.folder_props(props_of(self.root)),
            "subtreeProps": self.folder_props(sub_props),
            "messages": [self.message(m, subtree_messages) for m in subtree.sub_messages],
            "folders": [],
            "rootFolders": [self.folder(f, [], None)[0] for f in root_folders],
        }
        inbox = None
        for child in subtree.sub_folders:
            f, props = self.folder(child, [], folders_expect)
            # The receive folder table is not read by libpff; the inbox is the folder that
            # carries the default folders' identifiers, as Outlook writes them there.
            if inbox is None and any(pid in props for pid in FOLDER_FOLDER_IDS):
                inbox = f
                f["special"] = "inbox"
            store["folders"].append(f)
        props = {}
        special_ids = {}
        for pid in STORE_FOLDER_IDS:
            if pid in self.store_props and self.store_props[pid][0] == PT_BINARY:
                props["0x%04X0102" % pid] = self.store_props[pid][1].hex().upper()
                special_ids[pid] = props["0x%04X0102" % pid]
        # What the store object lacks, it does not answer.
        if PR_IPM_DRAFTS_ENTRYID not in self.store_props:
            props["PR_IPM_DRAFTS_ENTRYID"] = None
        props["PR_RECORD_KEY"] = self.record_key.hex().upper()
        store["props"] = props
        if expect is not None:
            roles = {special_ids.get(PR_IPM_OUTBOX_ENTRYID): "outbox",
                     special_ids.get(PR_IPM_SENTMAIL_ENTRYID): "sent",
                     special_ids.get(PR_IPM_WASTEBASKET_ENTRYID): "deleted"}
            if PR_IPM_DRAFTS_ENTRYID in self.store_props:
                roles[self.store_props[PR_IPM_DRAFTS_ENTRYID][1].hex().upper()] = "drafts"
            for f in folders_expect:
                f["special"] = roles.get(f["entryId"])
                if inbox is not None and f["entryId"] == inbox["entryId"] and not f["special"]:
                    f["special"] = "inbox"
            expect.append({"file": self.path.rsplit("/", 1)[-1], "name": self.name,
                           "default": is_default, "subtreeEntryId": store["subtreeEntryId"], "subtreeMessages": subtree_messages, "folders": folders_expect})
        return store


def main(argv):
    args = list(argv)
    expect_path = None
    if len(args) >= 2 and args[0] == "--expect":
        expect_path = args[1]
        args = args[2:]
    if len(args) < 2:
        sys.exit("usage: import-pst [--expect EXPECT.json] OUT.json FILE.pst...")
    out, files = args[0], args[1:]
    expect = [] if expect_path else None
    fixture = {"bodiesFromOtherFormats": True, "stores": []}
    try:
        for i, path in enumerate(files):
            try:
                fixture["stores"].append(StoreReader(path, i).read(i == 0, expect))
            except (IOError, OSError) as e:
                # The file opened, but a folder or message of it is damaged.
                raise ImportError_("cannot read %s as a mailbox file (%s)" % (path, libpff_reason(e)))
    except ImportError_ as e:
        sys.exit("import-pst: %s" % e)
    with open(out, "w", encoding="utf-8") as f:
        json.dump(fixture, f, ensure_ascii=False, indent=1)
    if expect_path:
        with open(expect_path, "w", encoding="utf-8") as f:
            json.dump({"stores": expect}, f, ensure_ascii=False, indent=1)


if __name__ == "__main__":
    main(sys.argv[1:])

// Embedded objects: OLE 1.0 native objects ('B') and Outlook attachments
// ('O') copied out to a temporary file for the file scan and back after a
// repair.
#include <cstring>

#include "bytes.h"
#include "docscan.h"
#include "document_state.h"
#include "macros.h"
#include "ole2.h"
#include "port.h"

namespace av {

namespace {

constexpr AvU32 kObjectHeadBytes = 512;
constexpr AvU32 kCopyChunk = 8192;
// An OLE 1.0 object's data may be followed by at most this many bytes.
constexpr AvU32 kMaxTrailer = 256;
constexpr AvU32 kNativeNameOffset = 6;
constexpr AvU32 kNativeNameBytes = 64;
constexpr AvU32 kOutlookNameMax = 63;
constexpr char kOutlookDefaultName[] = "Outlook Attachment";
constexpr char kObjectDefaultName[] = "Embedded Object";

// Where the object's data lies in the main stream.
bool LocateData(DocumentState* d, AvU32* offset, AvU32* length) {
    DirectoryNode& s = d->container.main;
    if (!d->container.hasMain) return false;
    if (d->container.kind == kKindOutlook) {
        *offset = 0;
        *length = s.size;
        return true;
    }
    AvU8 head[kObjectHeadBytes];
    const AvU32 n = s.size < kObjectHeadBytes ? s.size : kObjectHeadBytes;
    if (!ReadStreamAt(d, &s, 0, head, n)) return false;
    ByteReader r(head, n);
    if (!r.Seek(kNativeNameOffset)) return false;
    for (int text = 0; text < 2; ++text) {
        AvU8 c = 1;
        while (c != 0)
            if (!r.GetU8(c)) return false;
    }
    AvU32 l;
    if (!r.Skip(4) || !r.GetU32(l) || !r.Skip(l & 0xFFFF)) return false;
    AvU32 dataLength;
    if (!r.GetU32(dataLength)) return false;
    const AvU32 at = AvU32(r.pos());
    if (dataLength > s.size - at || s.size - at - dataLength > kMaxTrailer) return false;
    *offset = at;
    *length = dataLength;
    return true;
}

// Keeps printable characters of a name that is shown as a path part.
void CleanName(char* name) {
    char* out = name;
    for (const char* p = name; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 0x20 && c != '\\' && c != '/' && c != ':') *out++ = char(c);
    }
    *out = 0;
}

}  // namespace

void EmbeddedObjectName(AvBuffer* ctx, char* out, size_t size) {
    DocumentState* d = ctx->document;
    out[0] = 0;
    if (d->container.kind == kKindOutlook) {
        CopyText(out, size, kOutlookDefaultName);
        DirectoryNode parent, desc;
        AvU8 head[kObjectHeadBytes];
        if (!GetParentStorage(d, &parent, &d->container.main) || !OpenStream(d, &desc, &parent, "AttachDesc")) return;
        const AvU32 n = desc.size < kObjectHeadBytes ? desc.size : kObjectHeadBytes;
        if (n <= 4 || !ReadStreamAt(d, &desc, 0, head, n)) return;
        AvU32 at = AvU32(head[4]) + 5;
        if (at >= n) at = 4;
        AvU32 length = head[at];
        if (length > kOutlookNameMax) length = kOutlookNameMax;
        if (length > n - at - 1) length = n - at - 1;
        char name[kOutlookNameMax + 1];
        std::memcpy(name, head + at + 1, length);
        name[length] = 0;
        CleanName(name);
        if (name[0]) CopyText(out, size, name);
        return;
    }
    AvU8 head[kNativeNameOffset + kNativeNameBytes] = {};
    DirectoryNode& s = d->container.main;
    const AvU32 n = s.size < sizeof head ? s.size : AvU32(sizeof head);
    char name[kNativeNameBytes + 1] = {};
    if (n > kNativeNameOffset && ReadStreamAt(d, &s, 0, head, n)) {
        std::memcpy(name, head + kNativeNameOffset, n - kNativeNameOffset);
        name[kNativeNameBytes - 1] = 0;
        CleanName(name);
    }
    CopyText(out, size, name[0] ? name : kObjectDefaultName);
}

int TransferEmbeddedObject(AvBuffer* ctx, const char* path, bool writeBack) {
    DocumentState* d = ctx->document;
    AvU32 offset, length;
    if (!LocateData(d, &offset, &length)) return -1;
    const AvFileHandle f = writeBack ? PortOpenFileRead(path) : PortOpenFileAlways(path);
    if (f == AV_NO_FILE) return -1;
    bool ok = true;
    if (writeBack) {
        // A repair that changed the object's size cannot be written back.
        ok = PortGetFileSize(f) == int64_t(length);
    } else {
        ok = PortSeekFile(f, 0, kSeekSet) == 0 && PortTruncateFile(f, 0) == 0;
    }
    DirectoryNode s = d->container.main;
    AvU8* buf = ctx->workData;
    for (AvU32 done = 0; ok && done < length;) {
        const AvU32 chunk = length - done < kCopyChunk ? length - done : kCopyChunk;
        if (writeBack) {
            ok = PortReadFile(f, buf, chunk) == chunk && WriteStreamAt(d, &s, offset + done, buf, chunk);
        } else {
            ok = ReadStreamAt(d, &s, offset + done, buf, chunk) && PortWriteFile(f, buf, chunk) == chunk;
        }
        done += chunk;
    }
    PortCloseFile(f);
    return ok ? 0 : -1;
}

}  // namespace av

/*
 * Streams bytes into and out of LZMA files through a fixed table of slots. Writing stages small
 * pieces, encodes them when the stage would overflow, and fills in the header at close, when the
 * total is known. Reading takes the header at open but checks it and starts the decoder only when
 * bytes are first needed; decoded bytes then wait in a buffer that reads and the magic check
 * consume. The table, the last error and the progress figures are one shared state without a lock,
 * so calls must not overlap between threads.
 */
#include "foundation/CompressedFile.h"

#include "foundation/FileServices.h"
#include "foundation/SaveFile.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <lzma.h>

#include <cstring>
#include <memory>

#include <unistd.h>

namespace {

constexpr qsizetype kCoderOutSize = 64 * 1024;
constexpr qsizetype kFileInSize = 64 * 1024;
constexpr qsizetype kDecodedSize = 1000000;
// Headers larger than this are compared as equal paths only up to here.
constexpr qsizetype kPathCompareLength = 2048;

// One open file. A slot is free while its handle is COMPRESSED_FILE_NONE, and since open assigns
// the handle last, a half-opened slot is never found by the other calls.
struct Slot {
    CompressedFile handle = COMPRESSED_FILE_NONE;
    QString path;
    U32 flags = 0;
    U64 byteCount = 0;

    // Writing.
    std::unique_ptr<CSaveFile> out;
    // Bytes accepted but not yet encoded, at most COMPRESSED_FILE_STAGE_SIZE of them.
    QByteArray staged;
    lzma_stream encoder = LZMA_STREAM_INIT;
    bool encoderReady = false;

    // Reading.
    std::unique_ptr<QFile> in;
    lzma_stream decoder = LZMA_STREAM_INIT;
    bool decoderReady = false;
    bool headerRead = false;
    // Kept raw from open until StartDecoder judges it; headerLength tells how much of it was
    // really there.
    U8 header[COMPRESSED_FILE_HEADER_SIZE] = {};
    qsizetype headerLength = 0;
    QByteArray input;
    bool fileAtEnd = false;
    bool streamEnded = false;
    // An error the decoder met behind bytes it produced: raised once those
    // are taken.
    int pendingError = 0;
    QByteArray decoded;
    // The unread bytes are decoded[readPosition] up to but not including decoded[endPosition];
    // equal positions mean nothing is buffered.
    qsizetype readPosition = 0;
    qsizetype endPosition = 0;

    // The presence of the output file decides the mode, so the flags need not be looked at again
    // after open.
    bool Writing() const { return out != nullptr; }

    // Returns the slot to its free state. The coders must be ended first: the assignment
    // overwrites their stream structures, and the memory they hold could no longer be freed.
    void Release()
    {
        if (encoderReady)
            lzma_end(&encoder);
        if (decoderReady)
            lzma_end(&decoder);
        *this = Slot{};
    }
};

struct Layer {
    Slot table[COMPRESSED_FILE_SLOTS];
    // Counts up and is not reset, so a handle kept after its file was closed does not match the
    // slot's next user.
    CompressedFile nextHandle = 1;
    int lastError = 0;
    U64 progressTotal = 0;
    double progressPercent = 0;
    int progressReported = 0;
    SnapshotProgressCallback progressCallback = nullptr;
};

Layer& L()
{
    static Layer layer;
    return layer;
}

// Gives null for an index out of range as well as for a free slot, so callers need one test for
// both.
Slot* SlotAt(int slot)
{
    if (slot < 0 || slot >= COMPRESSED_FILE_SLOTS || L().table[slot].handle == COMPRESSED_FILE_NONE)
        return nullptr;
    return &L().table[slot];
}

// Records the code and returns -1, so that a caller can fail in one statement. Success does not
// reset the code; it stays until the next failure or an explicit clear.
int Fail(int code)
{
    L().lastError = code;
    return -1;
}

// ---- Writing ---------------------------------------------------------------

bool SetUpEncoder(Slot& s)
{
    // The preset fills every option first; the lines below then replace the ones the file format
    // fixes.
    lzma_options_lzma options;
    if (lzma_lzma_preset(&options, 1))
        return false;
    options.dict_size = COMPRESSED_FILE_DICTIONARY;
    // These three must agree with the properties byte FinishWriting stores: (pb * 5 + lp) * 9 +
    // lc, which is 0 here. Changing one without the other makes the written files undecodable.
    options.lc = 0;
    options.lp = 0;
    options.pb = 0;
    options.nice_len = 273;
    // The LZMA1 variant that writes no end marker: the header carries the
    // exact size instead.
    options.ext_flags = 0;
    options.ext_size_low = 0;
    options.ext_size_high = 0;
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (lzma_raw_encoder(&s.encoder, filters) != LZMA_OK)
        return false;
    s.encoderReady = true;
    return true;
}

// Runs the encoder over the staged bytes (finishing the stream when asked)
// and writes what it produces.
int EncodeStaged(Slot& s, bool finish)
{
    if (!s.encoderReady)
        return Fail(COMPRESSED_FILE_ERR_USAGE);
    std::unique_ptr<U8[]> buffer(new U8[kCoderOutSize]);
    lzma_stream& e = s.encoder;
    e.next_in = reinterpret_cast<const U8*>(s.staged.constData());
    e.avail_in = size_t(s.staged.size());
    // Each round offers an empty output buffer. Without finish the loop ends once the input is
    // taken, and the encoder may still hold output back; with finish it goes on until the encoder
    // reports the end of the stream.
    for (;;) {
        e.next_out = buffer.get();
        e.avail_out = size_t(kCoderOutSize);
        const lzma_ret ret = lzma_code(&e, finish ? LZMA_FINISH : LZMA_RUN);
        const qint64 produced = kCoderOutSize - qint64(e.avail_out);
        if (produced > 0 && s.out->write(reinterpret_cast<const char*>(buffer.get()), produced) != produced) {
            // The bytes taken so far are gone from the stream.
            s.staged.remove(0, s.staged.size() - qsizetype(e.avail_in));
            return Fail(COMPRESSED_FILE_ERR_WRITE);
        }
        if (ret == LZMA_STREAM_END)
            break;
        if (ret != LZMA_OK) {
            s.staged.remove(0, s.staged.size() - qsizetype(e.avail_in));
            return Fail(finish ? COMPRESSED_FILE_ERR_FLUSH_ENCODER : COMPRESSED_FILE_ERR_ENCODE);
        }
        if (!finish && e.avail_in == 0)
            break;
    }
    // Cleared only after all of it was consumed; next_in still points into the old bytes, but each
    // call sets it afresh before the encoder runs.
    s.staged.clear();
    return 0;
}

// Completes the file in a fixed order: drain the encoder, overwrite the zero header, commit. The
// size is known only after the first step, and a commit before the second would publish a file
// with an empty header.
int FinishWriting(Slot& s)
{
    if (EncodeStaged(s, true) != 0)
        return -1;
    U8 header[COMPRESSED_FILE_HEADER_SIZE];
    header[0] = 0; // lc 0, lp 0, pb 0
    qToLittleEndian<U32>(COMPRESSED_FILE_DICTIONARY, header + 1);
    // The encoder's own count covers direct CompressedFileEncode calls too, which the slot's
    // byteCount leaves out.
    qToLittleEndian<U64>(U64(s.encoder.total_in), header + 5);
    if (!s.out->seek(0))
        return Fail(COMPRESSED_FILE_ERR_HEADER);
    if (s.out->write(reinterpret_cast<const char*>(header), sizeof header) != qint64(sizeof header))
        return Fail(COMPRESSED_FILE_ERR_HEADER);
    if (!s.out->commit())
        return Fail(s.out->IsRefused() ? COMPRESSED_FILE_ERR_NOT_REGULAR_TARGET : COMPRESSED_FILE_ERR_FLUSH_FILE);
    return 0;
}

// ---- Reading ---------------------------------------------------------------

// Reads more of the file into the input buffer; false on a read error.
bool FillInput(Slot& s)
{
    if (s.fileAtEnd)
        return true;
    // This replaces the previous input, so the decoder must have used it up, or the caller must
    // have saved it.
    s.input.resize(kFileInSize);
    const qint64 n = s.in->read(s.input.data(), kFileInSize);
    if (n < 0) {
        s.input.clear();
        return false;
    }
    s.input.resize(qsizetype(n));
    // A file whose length is an exact multiple of the chunk is not seen as ended here; the next
    // read returns 0 and sets the flag.
    if (n < kFileInSize)
        s.fileAtEnd = s.in->atEnd() || n == 0;
    return true;
}

// Validates the header and the first stream bytes, then sets up the raw decoder on the input
// already loaded. It runs on the first demand for data, so a damaged file opens normally and fails
// at its first read.
int StartDecoder(Slot& s)
{
    // The header and the five range-coder bytes must all be there.
    if (!s.headerRead || s.headerLength < COMPRESSED_FILE_HEADER_SIZE)
        return Fail(COMPRESSED_FILE_ERR_BITSTREAM);
    if (!FillInput(s))
        return Fail(COMPRESSED_FILE_ERR_READ);
    while (s.input.size() < 5 && !s.fileAtEnd) {
        // FillInput overwrites the buffer, so a short first read is saved and put back in front: 3
        // bytes followed by 10 give 13 in file order.
        const QByteArray have = s.input;
        if (!FillInput(s))
            return Fail(COMPRESSED_FILE_ERR_READ);
        s.input.prepend(have);
    }
    const U8 properties = s.header[0];
    const U32 dictionary = qFromLittleEndian<U32>(s.header + 1);
    // 225 is 9 * 5 * 5, the number of lc, lp and pb combinations. The dictionary limit also bounds
    // the memory a header can make the decoder allocate.
    if (properties >= 225 || dictionary > COMPRESSED_FILE_MAX_DICTIONARY)
        return Fail(COMPRESSED_FILE_ERR_PARAMETERS);
    if (s.input.size() < 5)
        return Fail(COMPRESSED_FILE_ERR_BITSTREAM);
    const auto* rc = reinterpret_cast<const U8*>(s.input.constData());
    // An LZMA range coder starts with a zero byte and a big-endian code that must be below the
    // initial range of 0xFFFFFFFF.
    if (rc[0] != 0 || qFromBigEndian<U32>(rc + 1) == 0xFFFFFFFFu)
        return Fail(COMPRESSED_FILE_ERR_BITSTREAM);

    lzma_options_lzma options;
    std::memset(&options, 0, sizeof options);
    // Unpacks (pb * 5 + lp) * 9 + lc. A byte of 93 gives lc 3, lp 10 % 5 = 0 and pb 2.
    options.lc = properties % 9;
    options.lp = (properties / 9) % 5;
    options.pb = properties / 45;
    // The coder's smallest window; a smaller declared one holds no distance
    // the larger one does not.
    options.dict_size = dictionary < LZMA_DICT_SIZE_MIN ? LZMA_DICT_SIZE_MIN : dictionary;
    U64 size = s.byteCount;
    // All ones would ask the coder for an end marker, which these files
    // never carry: a marker there is as invalid as anywhere else.
    if (size == ~U64(0))
        size = ~U64(0) - 1;
    lzma_set_ext_size(options, size);
    options.ext_flags = 0;
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    const lzma_ret ret = lzma_raw_decoder(&s.decoder, filters);
    if (ret == LZMA_OPTIONS_ERROR)
        return Fail(COMPRESSED_FILE_ERR_PARAMETERS);
    if (ret != LZMA_OK)
        return Fail(COMPRESSED_FILE_ERR_USAGE);
    s.decoderReady = true;
    s.decoder.next_in = reinterpret_cast<const U8*>(s.input.constData());
    s.decoder.avail_in = size_t(s.input.size());
    return 0;
}

// Decodes more bytes behind the buffered ones: 0, or -1 with the last error
// set (the stream having ended is not a failure).
int DecodeMore(Slot& s)
{
    if (s.pendingError != 0)
        return Fail(s.pendingError);
    if (s.streamEnded)
        return 0;
    if (!s.decoderReady && StartDecoder(s) != 0)
        return -1;
    // Moves the unread bytes to the front to make room behind them. With 5 bytes unread at
    // position 999995 they go to 0 and decoding continues at 5.
    if (s.readPosition > 0) {
        const qsizetype kept = s.endPosition - s.readPosition;
        std::memmove(s.decoded.data(), s.decoded.constData() + s.readPosition, size_t(kept));
        s.readPosition = 0;
        s.endPosition = kept;
    }
    lzma_stream& d = s.decoder;
    const qsizetype before = s.endPosition;
    // Runs until at least one new byte appears or the stream ends. The buffer must have room on
    // entry: CompressedFileRead comes with it empty, and Buffer is asked for only 8 bytes.
    while (s.endPosition == before) {
        if (d.avail_in == 0 && !s.fileAtEnd) {
            if (!FillInput(s))
                return Fail(COMPRESSED_FILE_ERR_READ);
            d.next_in = reinterpret_cast<const U8*>(s.input.constData());
            d.avail_in = size_t(s.input.size());
        }
        d.next_out = reinterpret_cast<U8*>(s.decoded.data()) + s.endPosition;
        d.avail_out = size_t(kDecodedSize - s.endPosition);
        // Finishing is requested only when no input can follow; asking earlier would be wrong,
        // because the coder does not accept new input after it.
        const bool finish = s.fileAtEnd && d.avail_in == 0;
        const lzma_ret ret = lzma_code(&d, finish ? LZMA_FINISH : LZMA_RUN);
        s.endPosition = kDecodedSize - qsizetype(d.avail_out);
        if (ret == LZMA_STREAM_END) {
            s.streamEnded = true;
            // Compressed bytes behind the declared size.
            if (d.avail_in > 0 || (!s.fileAtEnd && !s.in->atEnd()))
                return Fail(COMPRESSED_FILE_ERR_DECODE);
            return 0;
        }
        int error = 0;
        if (ret == LZMA_DATA_ERROR || ret == LZMA_FORMAT_ERROR)
            error = COMPRESSED_FILE_ERR_BITSTREAM;
        else if (ret == LZMA_OPTIONS_ERROR)
            error = COMPRESSED_FILE_ERR_PARAMETERS;
        // An error without new bytes is raised at once. If bytes came with it, they are handed out
        // first, and the next call raises the error at its top.
        if (error != 0) {
            if (s.endPosition == before)
                return Fail(error);
            s.pendingError = error;
            return 0;
        }
        if (ret == LZMA_BUF_ERROR) {
            // The file ends before the declared size.
            s.streamEnded = true;
            return 0;
        }
        if (ret != LZMA_OK)
            return Fail(COMPRESSED_FILE_ERR_USAGE);
        // No input is left and nothing came out, so another round could not make progress.
        if (finish && s.endPosition == before) {
            s.streamEnded = true;
            return 0;
        }
    }
    return 0;
}

// At least n (at most the buffer's size) decoded bytes buffered, or the
// stream ended: 0; -1 on a decoding failure.
int Buffer(Slot& s, qsizetype n)
{
    while (s.endPosition - s.readPosition < n && !s.streamEnded) {
        if (DecodeMore(s) != 0)
            return -1;
    }
    return 0;
}

// Codes without a case, such as -114, give null, which CompressedFileGetErrorText turns into -1.
const char* ErrorText(int code)
{
    switch (code) {
    case -101: return "compressor API usage violation";
    case -102: return "invalid bitstream";
    case -103: return "invalid compressor parameter(s)";
    case -104: return "could not open file";
    case -105: return "maximum amount of files already open";
    case -106: return "could not read from file";
    case -107: return "read past end of file";
    case -108: return "could not write to file";
    case -109: return "could not seek to file position";
    case -110: return "could not write file header";
    case -111: return "could not setup encoder";
    case -112: return "could not decode file data";
    case -113: return "could not encode input data";
    case -115: return "could not flush encoder state";
    case -116: return "could not flush to file system";
    case -117: return "not a regular file (a device, a pipe or a folder); it is not read";
    case -118: return "not a regular file (a device, a pipe or a socket); nothing is written to it";
    default: return nullptr;
    }
}

} // namespace

int CompressedFileLastError()
{
    return L().lastError;
}

void CompressedFileClearLastError()
{
    L().lastError = 0;
}

int CompressedFileGetErrorText(int code, QString& text)
{
    const char* t = ErrorText(code);
    if (!t)
        return -1;
    text = QString::fromLatin1(t);
    return 0;
}

CompressedFile CompressedFileOpen(const QString& path, U32 flags)
{
    Layer& l = L();
    // Only the comparison uses the shortened path; the file itself is opened by the full one. A
    // match returns the existing handle whatever the new flags ask, so a file open for reading
    // does not become writable this way.
    const QString key = path.left(kPathCompareLength);
    for (const Slot& s : l.table) {
        if (s.handle != COMPRESSED_FILE_NONE && s.path == key)
            return s.handle;
    }
    Slot* free = nullptr;
    for (Slot& s : l.table) {
        if (s.handle == COMPRESSED_FILE_NONE) {
            free = &s;
            break;
        }
    }
    if (!free) {
        Fail(COMPRESSED_FILE_ERR_TOO_MANY);
        return COMPRESSED_FILE_NONE;
    }
    // The coder state stays where it was set up: it is never moved.
    Slot& s = *free;
    s.path = key;
    s.flags = flags;
    if (flags & COMPRESSED_FILE_WRITE) {
        const bool exists = QFile::exists(path);
        const bool create = (flags & COMPRESSED_FILE_CREATE) != 0;
        // Two refusals: CREATE with NEW_ONLY on an existing file, and neither CREATE nor TRUNCATE
        // on a missing one. TRUNCATE alone passes even when the file is missing.
        if ((create && (flags & COMPRESSED_FILE_NEW_ONLY) && exists)
            || (!create && !(flags & COMPRESSED_FILE_TRUNCATE) && !exists)) {
            s.Release();
            Fail(COMPRESSED_FILE_ERR_OPEN);
            return COMPRESSED_FILE_NONE;
        }
        // The file is written beside its place and takes it only when it is
        // complete.
        s.out = std::make_unique<CSaveFile>(path);
        if (!s.out->open(QIODevice::WriteOnly)) {
            // Asked before Release, which destroys the file object that knows the reason.
            const bool special = s.out->IsRefused();
            s.Release();
            Fail(special ? COMPRESSED_FILE_ERR_NOT_REGULAR_TARGET : COMPRESSED_FILE_ERR_OPEN);
            return COMPRESSED_FILE_NONE;
        }
        if (!SetUpEncoder(s)) {
            s.out->cancelWriting();
            s.Release();
            Fail(COMPRESSED_FILE_ERR_ENCODER_SETUP);
            return COMPRESSED_FILE_NONE;
        }
        // Room for the header, which the close writes.
        static const char zeros[COMPRESSED_FILE_HEADER_SIZE] = {};
        if (s.out->write(zeros, sizeof zeros) != qint64(sizeof zeros)) {
            s.out->cancelWriting();
            s.Release();
            Fail(COMPRESSED_FILE_ERR_SEEK);
            return COMPRESSED_FILE_NONE;
        }
    } else {
        // Regular files only, opened without waiting: a FIFO would wait for
        // a writer and a device read for ever.
        const int fd = OpenRegularFile(path, 0);
        if (fd < 0) {
            const bool special = QFileInfo::exists(path) && !QFileInfo(path).isFile();
            s.Release();
            Fail(special ? COMPRESSED_FILE_ERR_NOT_REGULAR : COMPRESSED_FILE_ERR_OPEN);
            return COMPRESSED_FILE_NONE;
        }
        s.in = std::make_unique<QFile>();
        if (!s.in->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            s.Release();
            Fail(COMPRESSED_FILE_ERR_OPEN);
            return COMPRESSED_FILE_NONE;
        }
        // A short or failed read does not fail the open; it is remembered, and StartDecoder
        // refuses the file later. The declared size stays 0 in that case.
        const qint64 n = s.in->read(reinterpret_cast<char*>(s.header), sizeof s.header);
        s.headerRead = n >= 0;
        s.headerLength = n < 0 ? 0 : qsizetype(n);
        if (s.headerLength == COMPRESSED_FILE_HEADER_SIZE)
            s.byteCount = qFromLittleEndian<U64>(s.header + 5);
        s.decoded.resize(kDecodedSize);
    }
    s.handle = l.nextHandle++;
    return s.handle;
}

// For a written file this is where it becomes real, so the result must be checked. The slot is
// freed on failure too, and the handle is then unknown either way.
int CompressedFileClose(CompressedFile handle)
{
    Slot* s = SlotAt(CompressedFileSlotOf(handle));
    if (!s)
        return -1;
    int result = 0;
    if (s->Writing()) {
        result = FinishWriting(*s);
        if (result != 0)
            s->out->cancelWriting();
    }
    s->Release();
    return result;
}

int CompressedFileDiscard(CompressedFile handle)
{
    Slot* s = SlotAt(CompressedFileSlotOf(handle));
    if (!s)
        return -1;
    if (s->Writing())
        s->out->cancelWriting();
    s->Release();
    return 0;
}

int CompressedFileSlotOf(CompressedFile handle)
{
    // Without this test the value for no file would match the first free slot.
    if (handle == COMPRESSED_FILE_NONE)
        return -1;
    for (int i = 0; i < COMPRESSED_FILE_SLOTS; ++i) {
        if (L().table[i].handle == handle)
            return i;
    }
    return -1;
}

U64 CompressedFileByteCount(int slot)
{
    const Slot* s = SlotAt(slot);
    return s ? s->byteCount : 0;
}

int CompressedFileEncode(int slot, const void* data, U64 n)
{
    Slot* s = SlotAt(slot);
    if (!s || !s->Writing() || (!data && n > 0) || n > COMPRESSED_FILE_STAGE_SIZE)
        return Fail(COMPRESSED_FILE_ERR_USAGE);
    // Encodes the old bytes first when the new ones would not fit: with 6000 staged and 5000
    // arriving, the 6000 are encoded and the stage then holds 5000.
    if (U64(s->staged.size()) + n > COMPRESSED_FILE_STAGE_SIZE && EncodeStaged(*s, false) != 0)
        return -1;
    s->staged.append(static_cast<const char*>(data), qsizetype(n));
    return 0;
}

int CompressedFileWrite(int slot, const void* data, U64 n)
{
    Slot* s = SlotAt(slot);
    if (!s || !s->Writing() || (!data && n > 0))
        return -1;
    const auto* bytes = static_cast<const char*>(data);
    // Cuts the data to what CompressedFileEncode accepts: 25000 bytes go as 10000, 10000 and 5000.
    for (U64 done = 0; done < n;) {
        const U64 piece = std::min<U64>(n - done, COMPRESSED_FILE_STAGE_SIZE);
        if (CompressedFileEncode(slot, bytes + done, piece) != 0)
            return -1;
        done += piece;
    }
    // Reached only when every piece was accepted; after a failure the count leaves out the pieces
    // already taken.
    s->byteCount += n;
    return 0;
}

int CompressedFileRead(int slot, void* buffer, U64 n)
{
    Slot* s = SlotAt(slot);
    if (!s || s->Writing() || (!buffer && n > 0))
        return -1;
    auto* out = static_cast<char*>(buffer);
    U64 copied = 0;
    // Alternates between copying what is buffered and decoding more. With 6 bytes buffered and 10
    // wanted, it copies 6, decodes, then copies 4. A length of 0 succeeds without touching the
    // decoder.
    while (copied < n) {
        if (s->readPosition == s->endPosition) {
            s->readPosition = 0;
            s->endPosition = 0;
            if (s->streamEnded)
                return Fail(COMPRESSED_FILE_ERR_PAST_END);
            if (DecodeMore(*s) != 0)
                return -1;
            continue;
        }
        const U64 piece = std::min<U64>(n - copied, U64(s->endPosition - s->readPosition));
        std::memcpy(out + copied, s->decoded.constData() + s->readPosition, size_t(piece));
        s->readPosition += qsizetype(piece);
        copied += piece;
    }
    return 0;
}

int CompressedFileReadByHandle(CompressedFile handle, void* buffer, U64 n)
{
    return CompressedFileRead(CompressedFileSlotOf(handle), buffer, n);
}

// Peeks through the decoded buffer, so the value may straddle two decoding rounds. After -2 the
// position is unchanged, and the caller can test another magic or read the bytes as data.
int CompressedFileExpectMagic(CompressedFile handle, U64 magic)
{
    Slot* s = SlotAt(CompressedFileSlotOf(handle));
    if (!s || s->Writing())
        return -1;
    if (Buffer(*s, 8) != 0)
        return -1;
    if (s->endPosition - s->readPosition < 8)
        return Fail(COMPRESSED_FILE_ERR_PAST_END);
    const U64 next = qFromLittleEndian<U64>(s->decoded.constData() + s->readPosition);
    if (next != magic)
        return -2;
    s->readPosition += 8;
    return 0;
}

void BeginSnapshotProgress(U64 totalBytes, SnapshotProgressCallback callback)
{
    Layer& l = L();
    l.progressTotal = totalBytes;
    l.progressPercent = 0;
    l.progressReported = 0;
    l.progressCallback = callback;
}

int ReportSnapshotProgress(U64 n)
{
    Layer& l = L();
    // A total of 0 turns progress off and avoids the division by it.
    if (l.progressTotal == 0)
        return 0;
    l.progressPercent += static_cast<double>(n) * 100.0 / static_cast<double>(l.progressTotal);
    // The percentage must pass the last report by more than 1. With a total of 200, two bytes give
    // 1.0 and no call; a third gives 1.5 and reports 1. A large step makes one call with the
    // newest value, not one for each percent skipped.
    if (l.progressPercent - 1 > l.progressReported) {
        l.progressReported = static_cast<int>(l.progressPercent);
        if (l.progressCallback)
            l.progressCallback(l.progressReported);
    }
    return 0;
}

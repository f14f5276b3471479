/*
 * The GIF adapter, for reading only: the first frame on the logical screen,
 * its palette turned to RGB and its transparent index (from the graphic
 * control extension before it) to alpha.  Later frames are skipped without
 * being decoded and counted for one warning.  The picture is decoded whole
 * at open (GIF's interlaced rows come out of order).
 */
#include <gif_lib.h>

#include <cstring>
#include <memory>
#include <vector>

#include "image_adapters.h"

namespace imageio {

namespace {

/* What giflib reads from: the bytes already taken to tell the format, then
   the stream. */
struct GifSource {
    std::FILE *fp;
    FilePrefix prefix;
    size_t prefixUsed = 0;
};

int ReadGifBytes(GifFileType *gif, GifByteType *bytes, int length) {
    GifSource *source = static_cast<GifSource *>(gif->UserData);
    int done = 0;
    while (done < length && source->prefixUsed < source->prefix.length) {
        bytes[done++] = source->prefix.bytes[source->prefixUsed++];
    }
    return done + int(std::fread(bytes + done, 1, size_t(length - done), source->fp));
}

class GifReader : public RowReader {
public:
    GifReader(std::FILE *fp, const std::string &name, const FilePrefix &prefix) : RowReader(name) {
        source_.fp = fp;
        source_.prefix = prefix;
    }
    ~GifReader() override {
        int error = 0;
        if (gif_) DGifCloseFile(gif_, &error);
        if (source_.fp) std::fclose(source_.fp);
    }

    bool open(const ReaderOptions &options) {
        int code = 0;
        gif_ = DGifOpen(&source_, ReadGifBytes, &code);
        if (!gif_) return fail(std::string("bad GIF data: ") + GifErrorString(code));
        int transparent = -1;
        int frames = 0;
        for (;;) {
            GifRecordType record;
            if (DGifGetRecordType(gif_, &record) == GIF_ERROR) return failGif();
            if (record == TERMINATE_RECORD_TYPE) break;
            if (record == EXTENSION_RECORD_TYPE) {
                int function = 0;
                GifByteType *block = nullptr;
                if (DGifGetExtension(gif_, &function, &block) == GIF_ERROR) return failGif();
                // The graphic control block before the first frame: flags,
                // delay (2 bytes), transparent index.
                if (frames == 0 && function == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4 && (block[1] & 1)) {
                    transparent = block[4];
                }
                while (block) {
                    if (DGifGetExtensionNext(gif_, &block) == GIF_ERROR) return failGif();
                }
                continue;
            }
            if (record != IMAGE_DESC_RECORD_TYPE) continue;
            if (DGifGetImageDesc(gif_) == GIF_ERROR) return failGif();
            ++frames;
            if (frames == 1) {
                if (!readFirstFrame(transparent, options)) return false;
                continue;
            }
            // A later frame: its data skipped, undecoded.
            int codeSize = 0;
            GifByteType *block = nullptr;
            if (DGifGetCode(gif_, &codeSize, &block) == GIF_ERROR) return failGif();
            while (block) {
                if (DGifGetCodeNext(gif_, &block) == GIF_ERROR) return failGif();
            }
        }
        if (frames == 0) return fail("the GIF holds no image");
        if (frames > 1) warn("a GIF of " + std::to_string(frames) + " frames; only the first is read");
        return true;
    }

private:
    /* giflib has no text for some of its codes (an error it did not
       record is 0), so those are said by number. */
    bool failGif() {
        const char *text = GifErrorString(gif_->Error);
        return fail("bad GIF data: " + (text ? std::string(text) : "error " + std::to_string(gif_->Error)));
    }

    bool readFirstFrame(int transparent, const ReaderOptions &options) {
        const GifImageDesc &frame = gif_->Image;
        const ColorMapObject *map = frame.ColorMap ? frame.ColorMap : gif_->SColorMap;
        if (!map) return fail("bad GIF data: the first frame has no palette");
        const uint32_t width = uint32_t(gif_->SWidth), height = uint32_t(gif_->SHeight);
        if (width == 0 || height == 0) return fail("bad GIF data: the screen is empty");
        if (frame.Left < 0 || frame.Top < 0 || frame.Width <= 0 || frame.Height <= 0 ||
            uint32_t(frame.Left + frame.Width) > width || uint32_t(frame.Top + frame.Height) > height) {
            return fail("bad GIF data: the first frame lies outside the screen");
        }
        shape_.width = width;
        shape_.height = height;
        shape_.channels = transparent >= 0 ? 4 : 3;
        if (!checkClaim(width, height, uint64_t(width) * height * uint64_t(shape_.channels), options,
                        "a GIF is decoded whole")) {
            return false;
        }
        // Outside the frame: transparent, or the screen's background colour.
        std::vector<int> indices(size_t(width) * height, transparent >= 0 ? transparent : gif_->SBackGroundColor);
        std::vector<GifPixelType> line(size_t(frame.Width));
        // Interlaced rows come in four passes: every 8th from 0, every 8th
        // from 4, every 4th from 2, every 2nd from 1.
        static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
        const int passes = frame.Interlace ? 4 : 1;
        for (int pass = 0; pass < passes; ++pass) {
            const int start = frame.Interlace ? kStart[pass] : 0, step = frame.Interlace ? kStep[pass] : 1;
            for (int y = start; y < frame.Height; y += step) {
                if (DGifGetLine(gif_, line.data(), frame.Width) == GIF_ERROR) return failGif();
                int *row = indices.data() + size_t(frame.Top + y) * width + size_t(frame.Left);
                for (int x = 0; x < frame.Width; ++x) row[x] = line[size_t(x)];
            }
        }
        pixels_.resize(size_t(width) * height * size_t(shape_.channels));
        uint8_t *out = pixels_.data();
        for (int index : indices) {
            const bool clear = index == transparent;
            const GifColorType colour =
                index < map->ColorCount ? map->Colors[index] : GifColorType{0, 0, 0};
            *out++ = colour.Red;
            *out++ = colour.Green;
            *out++ = colour.Blue;
            if (shape_.channels == 4) *out++ = clear ? 0 : 255;
        }
        return true;
    }

    bool getRow(uint8_t *row) override {
        std::memcpy(row, pixels_.data() + size_t(rowsRead()) * shape_.rowBytes(), shape_.rowBytes());
        return true;
    }

    GifSource source_;
    GifFileType *gif_ = nullptr;
    std::vector<uint8_t> pixels_;
};

}  // namespace

std::unique_ptr<RowReader> OpenGifReader(std::FILE *fp, const std::string &name, const FilePrefix &prefix,
                                         const ReaderOptions &options, std::string &error) {
    std::unique_ptr<GifReader> reader(new GifReader(fp, name, prefix));
    if (reader->open(options)) return reader;
    error = reader->error();
    return nullptr;
}

}  // namespace imageio

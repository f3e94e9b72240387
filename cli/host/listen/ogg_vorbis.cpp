// Ogg Vorbis through libvorbisenc, at quality 6 (about 190 kbit/s for a
// stereo song at 44.1 kHz): the ticks' sharp starts stay where they are.
#include "listen/encoders.h"

#include <cstdlib>
#include <vorbis/vorbisenc.h>

namespace {

// 0.6 on libvorbisenc's VBR quality scale is its quality 6.
const float QUALITY = 0.6f;
const int64_t FRAMES_PER_WRITE = 4096;

// Moves pages out of the stream into `bytes`; flush also forces out a partly filled page, while
// pageout gives only pages the stream has completed.
void take_pages(ogg_stream_state &os, std::string &bytes, bool flush)
{
    ogg_page page;
    while (flush ? ogg_stream_flush(&os, &page) : ogg_stream_pageout(&os, &page)) {
        bytes.append(reinterpret_cast<const char *>(page.header), static_cast<size_t>(page.header_len));
        bytes.append(reinterpret_cast<const char *>(page.body), static_cast<size_t>(page.body_len));
    }
}

} // namespace

bool ogg_vorbis_bytes(const stereo_pcm &pcm, std::string &bytes, std::string &error)
{
    vorbis_info vi;
    vorbis_info_init(&vi);
    // Non-zero means libvorbisenc has no mode for two channels at this rate; vi was initialized,
    // so it is cleared before returning.
    if (vorbis_encode_init_vbr(&vi, 2, pcm.rate, QUALITY) != 0) {
        vorbis_info_clear(&vi);
        error = "libvorbisenc takes no stereo at " + std::to_string(pcm.rate) + " Hz";
        return false;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_comment_add_tag(&vc, "ENCODER", "syncprobe --listen");
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 1);

    std::string out;
    ogg_packet header, comments, codebooks;
    // The three header packets go into the stream before any audio packet, in this order.
    vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comments);
    ogg_stream_packetin(&os, &codebooks);
    take_pages(os, out, true); // the audio starts on a page of its own

    int64_t frames = pcm.frames();
    // One pass per block of up to 4096 frames, then one more pass with n <= 0 that marks the end
    // of the stream and drains the last blocks before the break; a song of no frames gets only
    // that last pass.
    for (int64_t at = 0;; at += FRAMES_PER_WRITE) {
        int64_t n = std::min(FRAMES_PER_WRITE, frames - at);
        if (n <= 0) {
            vorbis_analysis_wrote(&vd, 0); // the end of the stream
        } else {
            float **buffer = vorbis_analysis_buffer(&vd, static_cast<int>(n));
            for (int64_t i = 0; i < n; ++i) {
                // Interleaved 16-bit samples are split into the two channel buffers and scaled:
                // -32768 becomes -1.0 and 32767 just under 1.0.
                buffer[0][i] = pcm.samples[static_cast<size_t>(2 * (at + i))] / 32768.0f;
                buffer[1][i] = pcm.samples[static_cast<size_t>(2 * (at + i) + 1)] / 32768.0f;
            }
            vorbis_analysis_wrote(&vd, static_cast<int>(n));
        }
        // Each block ready for analysis is encoded, and its packets go to pages as they are
        // completed.
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&vd, &packet)) {
                ogg_stream_packetin(&os, &packet);
                take_pages(os, out, false);
            }
        }
        if (n <= 0)
            break;
    }
    // Flushes the last, partly filled page after the end of the stream.
    take_pages(os, out, true);

    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    // Once the encoder has been set up, every path returns true.
    bytes.swap(out);
    return true;
}

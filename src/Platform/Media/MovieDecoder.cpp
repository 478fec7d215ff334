/*
 * Decodes a movie's video track into BGRA frames on a worker thread. open() prepares a Codec and
 * hands it to a MovieDecoder, whose run() loop pulls frames through next() and convert() into the
 * ready_ queue; frameAt() takes them out and wakes the worker for more. lock_ guards ready_ and
 * stopping_; the Codec needs no lock, because once the thread starts only the worker uses it.
 * poster() uses a Codec of its own, without a thread.
 */
#include "Platform/Media/MovieDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>

namespace qv::media {

namespace {

std::atomic<int> openDecoders{0};
// Queue limit: the worker sleeps while four frames wait, which bounds the memory held in decoded
// pictures.
constexpr std::size_t ahead = 4;

}  // namespace

// The demuxer, decoder and scaler of one file; used by one thread at a time.
struct MovieDecoder::Codec {
  AVFormatContext* format = nullptr;
  AVCodecContext* decoder = nullptr;
  SwsContext* scaler = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  int stream = -1;
  double timeBase = 0;
  int maxPixel = 1920;
  double offset = 0;    // added to times after each loop
  double lastTime = 0;  // of the last frame, before the offset
  double frameLength = 1.0 / 30;
  bool draining = false;

  // Also cleans up after an open() that failed halfway: each of these calls accepts a pointer that
  // is still null.
  ~Codec() {
    sws_freeContext(scaler);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
  }

  bool open(const std::filesystem::path& file, int limit) {
    maxPixel = std::max(16, limit);
    if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0) return false;
    if (avformat_find_stream_info(format, nullptr) < 0) return false;
    const AVCodec* codec = nullptr;
    stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (stream < 0 || !codec) return false;
    decoder = avcodec_alloc_context3(codec);
    if (!decoder || avcodec_parameters_to_context(decoder, format->streams[stream]->codecpar) < 0) return false;
    decoder->thread_count = 1;
    if (avcodec_open2(decoder, codec, nullptr) < 0) return false;
    const AVStream* s = format->streams[stream];
    timeBase = av_q2d(s->time_base);
    const AVRational rate = av_guess_frame_rate(format, format->streams[stream], nullptr);
    // Frame length is the inverse of the rate: 25/1 gives 0.04 s. With no usable rate the 1/30
    // default stays.
    if (rate.num > 0 && rate.den > 0) frameLength = av_q2d(av_inv_q(rate));
    packet = av_packet_alloc();
    frame = av_frame_alloc();
    return packet && frame;
  }

  // The next frame; none at the end of the file or on an error.
  std::optional<VideoFrame> next() {
    // One packet need not yield one frame. EAGAIN means the decoder wants more input, so packets
    // are fed until a frame comes out.
    for (;;) {
      const int got = avcodec_receive_frame(decoder, frame);
      if (got == 0) return convert();
      if (got == AVERROR_EOF) return std::nullopt;
      if (got != AVERROR(EAGAIN)) return std::nullopt;
      if (draining) return std::nullopt;
      const int read = av_read_frame(format, packet);
      if (read < 0) {
        draining = true;
        // A null packet makes the decoder release the frames it still holds back; after the last
        // one it answers AVERROR_EOF.
        avcodec_send_packet(decoder, nullptr);
        continue;
      }
      if (packet->stream_index == stream) avcodec_send_packet(decoder, packet);
      av_packet_unref(packet);
    }
  }

  bool rewind() {
    // The next pass begins one frame length after the last frame: a last time of 9.96 at 25 frames
    // a second adds 10.0, so times keep rising across loops.
    offset += lastTime + frameLength;
    lastTime = 0;
    draining = false;
    if (av_seek_frame(format, stream, 0, AVSEEK_FLAG_BACKWARD) < 0) return false;
    // Ends the drained state; without this the decoder would go on answering AVERROR_EOF after the
    // seek.
    avcodec_flush_buffers(decoder);
    return true;
  }

  std::optional<VideoFrame> convert() {
    const int w = frame->width, h = frame->height;
    if (w <= 0 || h <= 0) return std::nullopt;
    // Only ever shrinks: 3840x2160 with a limit of 1920 gives 0.5 and so 1920x1080, while a
    // smaller picture keeps its size.
    const double scale = std::min(1.0, double(maxPixel) / double(std::max(w, h)));
    VideoFrame out;
    out.width = std::max(1, int(std::lround(w * scale)));
    out.height = std::max(1, int(std::lround(h * scale)));
    // Reuses the scaler while sizes and pixel format stay the same, and replaces it when the
    // stream changes them.
    scaler = sws_getCachedContext(scaler, w, h, AVPixelFormat(frame->format), out.width, out.height, AV_PIX_FMT_BGRA,
                                  SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!scaler) return std::nullopt;
    out.bgra.resize(std::size_t(out.width) * std::size_t(out.height) * 4);
    std::uint8_t* planes[4] = {out.bgra.data(), nullptr, nullptr, nullptr};
    int strides[4] = {out.width * 4, 0, 0, 0};
    sws_scale(scaler, frame->data, frame->linesize, 0, h, planes, strides);
    for (std::size_t i = 3; i < out.bgra.size(); i += 4) out.bgra[i] = 0xFF;
    const std::int64_t pts = frame->best_effort_timestamp;
    // A frame without a timestamp is placed one frame length after the previous one.
    double t = pts == AV_NOPTS_VALUE ? lastTime + frameLength : double(pts) * timeBase;
    // Makes times count from zero: in a file that starts at 1.4 s, a frame stamped 1.5 s gets 0.1.
    if (format->start_time != AV_NOPTS_VALUE) t -= double(format->start_time) / AV_TIME_BASE;
    lastTime = std::max(0.0, t);
    out.time = offset + lastTime;
    av_frame_unref(frame);
    return out;
  }
};

std::unique_ptr<MovieDecoder> MovieDecoder::open(const std::filesystem::path& file, bool loop, int maxPixel) {
  auto codec = std::make_unique<Codec>();
  if (!codec->open(file, maxPixel)) return nullptr;
  return std::unique_ptr<MovieDecoder>(new MovieDecoder(std::move(codec), loop));
}

std::optional<VideoFrame> MovieDecoder::poster(const std::filesystem::path& file, int maxPixel) {
  Codec codec;
  if (!codec.open(file, maxPixel)) return std::nullopt;
  return codec.next();
}

int MovieDecoder::live() { return openDecoders.load(); }

MovieDecoder::MovieDecoder(std::unique_ptr<Codec> codec, bool loop) : codec_(std::move(codec)), loop_(loop) {
  ++openDecoders;
  // Started last, when every member run() reads is already initialised.
  thread_ = std::thread([this] { run(); });
}

MovieDecoder::~MovieDecoder() {
  {
    std::lock_guard<std::mutex> lock(lock_);
    // Set under the lock, so the worker cannot test its wait condition, miss the change and then
    // sleep through the wake-up.
    stopping_ = true;
  }
  wake_.notify_all();
  // The worker must be gone before codec_ and the queue are destroyed.
  if (thread_.joinable()) thread_.join();
  --openDecoders;
}

std::optional<VideoFrame> MovieDecoder::frameAt(double time) {
  std::optional<VideoFrame> out;
  {
    std::lock_guard<std::mutex> lock(lock_);
    // Skips frames that are already overtaken: with 0.00, 0.04 and 0.08 queued, a time of 0.05
    // returns 0.04, drops 0.00 and keeps 0.08.
    while (!ready_.empty() && ready_.front().time <= time) {
      out = std::move(ready_.front());
      ready_.pop_front();
    }
  }
  if (out) wake_.notify_all();
  return out;
}

void MovieDecoder::run() {
  bool rewound = false;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(lock_);
      wake_.wait(lock, [this] { return stopping_ || ready_.size() < ahead; });
      if (stopping_) return;
    }
    // Decodes outside the lock, so frameAt() never waits for a frame to be decoded.
    auto frame = codec_->next();
    if (!frame) {
      // A loop that gives no frame after rewinding would spin: the movie is over.
      if (loop_ && !rewound && codec_->rewind()) {
        rewound = true;
        continue;
      }
      // Frames still queued can be taken after this is set.
      finished_ = true;
      return;
    }
    rewound = false;
    std::lock_guard<std::mutex> lock(lock_);
    ready_.push_back(std::move(*frame));
  }
}

}  // namespace qv::media

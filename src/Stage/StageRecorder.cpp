#include "Stage/StageRecorder.h"

#include <QImage>
#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace qv {

namespace {

std::string averror(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

}  // namespace

struct StageRecorder::Impl {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVStream* stream = nullptr;
  SwsContext* scale = nullptr;
  AVFrame* picture = nullptr;
  AVPacket* packet = nullptr;
  AVCodecContext* audioCodec = nullptr;
  AVStream* audioStream = nullptr;
  AVAudioFifo* fifo = nullptr;
  AVFrame* sound = nullptr;
  std::optional<std::int64_t> audioNext;  // sample time of the next buffer
  std::int64_t audioPts = 0;               // sample time of the fifo's first sample
  int width = 0, height = 0;
  std::optional<Instant> firstHost;
  std::int64_t lastIndex = -1;
  std::int64_t appended = 0;
  bool headerWritten = false;
  QSize source;  // the picture size the conversion was set up for

  ~Impl() {
    if (scale) sws_freeContext(scale);
    if (picture) av_frame_free(&picture);
    if (packet) av_packet_free(&packet);
    if (codec) avcodec_free_context(&codec);
    if (audioCodec) avcodec_free_context(&audioCodec);
    if (fifo) av_audio_fifo_free(fifo);
    if (sound) av_frame_free(&sound);
    if (format) {
      if (format->pb) avio_closep(&format->pb);
      avformat_free_context(format);
    }
  }

  // Sends one frame (none: flush) and writes what the encoder gives back.
  int encode(AVFrame* frame) { return encode(codec, stream, frame); }
  int encode(AVCodecContext* context, AVStream* into, AVFrame* frame) {
    int rc = avcodec_send_frame(context, frame);
    if (rc < 0) return rc;
    while (true) {
      rc = avcodec_receive_packet(context, packet);
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return 0;
      if (rc < 0) return rc;
      av_packet_rescale_ts(packet, context->time_base, into->time_base);
      packet->stream_index = into->index;
      rc = av_interleaved_write_frame(format, packet);
      if (rc < 0) return rc;
    }
  }

  // Encodes `count` samples from the front of the fifo.
  int encodeAudio(int count) {
    av_frame_unref(sound);
    sound->format = audioCodec->sample_fmt;
    sound->sample_rate = audioCodec->sample_rate;
    sound->nb_samples = count;
    if (av_channel_layout_copy(&sound->ch_layout, &audioCodec->ch_layout) < 0) return AVERROR(ENOMEM);
    int rc = av_frame_get_buffer(sound, 0);
    if (rc < 0) return rc;
    if (av_audio_fifo_read(fifo, reinterpret_cast<void**>(sound->data), count) < count) return AVERROR(EIO);
    sound->pts = audioPts;
    audioPts += count;
    return encode(audioCodec, audioStream, sound);
  }
};

StageRecorder::StageRecorder(const std::filesystem::path& path, QSize size, int fps, const std::string& codecName,
                             std::optional<ProgramAudioFormat> audio)
    : fps_(std::max(1, fps)), impl_(std::make_unique<Impl>()) {
  av_log_set_level(AV_LOG_ERROR);
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  Impl& m = *impl_;
  // 4:2:0 needs even sides.
  m.width = std::max(2, size.width() & ~1);
  m.height = std::max(2, size.height() & ~1);

  std::string lower = codecName;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const bool hevc = lower == "hevc";
  const AVCodec* encoder = avcodec_find_encoder_by_name(hevc ? "libx265" : "libx264");
  if (!encoder) encoder = avcodec_find_encoder(hevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
  if (avformat_alloc_output_context2(&m.format, nullptr, "mov", path.string().c_str()) < 0 || !m.format || !encoder) {
    throw StageRecorderError(1, "Can't add the video track");
  }
  m.stream = avformat_new_stream(m.format, nullptr);
  m.codec = avcodec_alloc_context3(encoder);
  if (!m.stream || !m.codec) throw StageRecorderError(1, "Can't add the video track");
  m.codec->width = m.width;
  m.codec->height = m.height;
  m.codec->pix_fmt = AV_PIX_FMT_YUV420P;
  m.codec->time_base = AVRational{1, fps_};
  m.codec->framerate = AVRational{fps_, 1};
  m.codec->gop_size = 2 * fps_;
  m.codec->bit_rate = static_cast<std::int64_t>(double(m.width) * m.height * fps_ * (hevc ? 0.07 : 0.1));
  m.codec->color_primaries = AVCOL_PRI_BT709;
  m.codec->color_trc = AVCOL_TRC_BT709;
  m.codec->colorspace = AVCOL_SPC_BT709;
  m.codec->color_range = AVCOL_RANGE_MPEG;
  if (m.format->oformat->flags & AVFMT_GLOBALHEADER) m.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (!hevc) av_opt_set(m.codec->priv_data, "profile", "high", 0);
  if (hevc) av_opt_set(m.codec->priv_data, "x265-params", "log-level=error", 0);
  av_opt_set(m.codec->priv_data, "preset", "veryfast", 0);
  // As many encoder threads as the machine has cores (libavcodec's default is one).
  m.codec->thread_count = 0;
  if (avcodec_open2(m.codec, encoder, nullptr) < 0) throw StageRecorderError(1, "Can't add the video track");
  if (avcodec_parameters_from_context(m.stream->codecpar, m.codec) < 0) {
    throw StageRecorderError(1, "Can't add the video track");
  }
  m.stream->time_base = AVRational{1, fps_ * 100};
  if (hevc) m.stream->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');

  if (audio) {
    // AAC at 160 kbit/s in the mix's rate and channel count.
    const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    const bool valid = audio->sampleRate > 0 && audio->channels > 0 && audio->channels <= 8;
    m.audioStream = aac && valid ? avformat_new_stream(m.format, nullptr) : nullptr;
    m.audioCodec = m.audioStream ? avcodec_alloc_context3(aac) : nullptr;
    if (!m.audioCodec) throw StageRecorderError(4, "Can't add the audio track");
    m.audioCodec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    m.audioCodec->sample_rate = audio->sampleRate;
    av_channel_layout_default(&m.audioCodec->ch_layout, audio->channels);
    m.audioCodec->bit_rate = 160000;
    m.audioCodec->time_base = AVRational{1, audio->sampleRate};
    if (m.format->oformat->flags & AVFMT_GLOBALHEADER) m.audioCodec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(m.audioCodec, aac, nullptr) < 0 ||
        avcodec_parameters_from_context(m.audioStream->codecpar, m.audioCodec) < 0) {
      throw StageRecorderError(4, "Can't add the audio track");
    }
    m.audioStream->time_base = AVRational{1, audio->sampleRate};
    m.fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, audio->channels, std::max(1, m.audioCodec->frame_size) * 4);
    m.sound = av_frame_alloc();
    if (!m.fifo || !m.sound) throw StageRecorderError(4, "Can't add the audio track");
    audio_ = audio;
  }

  int rc = avio_open(&m.format->pb, path.string().c_str(), AVIO_FLAG_WRITE);
  if (rc < 0) throw StageRecorderError(2, "Can't write " + path.string() + ": " + averror(rc));
  rc = avformat_write_header(m.format, nullptr);
  if (rc < 0) throw StageRecorderError(2, "Can't start the recording: " + averror(rc));
  m.headerWritten = true;

  m.picture = av_frame_alloc();
  m.packet = av_packet_alloc();
  m.picture->format = AV_PIX_FMT_YUV420P;
  m.picture->width = m.width;
  m.picture->height = m.height;
  if (!m.picture || !m.packet || av_frame_get_buffer(m.picture, 0) < 0) {
    throw StageRecorderError(2, "Can't start the recording");
  }
  worker_ = std::thread([this] { run(); });
}

StageRecorder::~StageRecorder() {
  finish(5);
  if (worker_.joinable()) worker_.join();
}

void StageRecorder::append(const StageVideoFrame& frame) {
  if (!frame.picture) return;
  {
    std::lock_guard lock(mutex_);
    if (finishing_) return;
    if (queue_.size() >= queueLimit) {
      ++dropped_;
      return;
    }
    queue_.push_back({order_++, frame});
  }
  wake_.notify_one();
}

void StageRecorder::appendAudio(const ProgramAudioBuffer& buffer, Instant hostTime) {
  if (!audio_ || buffer.frames <= 0 || !buffer.samples || buffer.format.channels <= 0) return;
  {
    std::lock_guard lock(mutex_);
    if (finishing_) return;
    if (audioQueue_.size() >= audioQueueLimit) {
      // No room: the buffer's length as silence, merged into a silence already waiting.
      if (!audioQueue_.back().samples.empty()) {
        audioQueue_.push_back({order_++, hostTime, buffer.format, {}, 0});
      }
      audioQueue_.back().frames += buffer.frames;
      return;
    }
    AudioItem item{order_++, hostTime, buffer.format, {}, buffer.frames};
    item.samples.assign(buffer.samples, buffer.samples + buffer.frames * buffer.format.channels);
    audioQueue_.push_back(std::move(item));
  }
  wake_.notify_one();
}

void StageRecorder::writeAudio(AudioItem& item) {
  Impl& m = *impl_;
  if (!m.audioCodec || !m.firstHost) return;  // audio before the first frame is dropped
  const int rate = m.audioCodec->sample_rate;
  const int channels = m.audioCodec->ch_layout.nb_channels;
  if (item.format.sampleRate != rate) return;
  if (!m.audioNext) {
    if (item.samples.empty()) return;  // silence places nothing
    const double since = secondsBetween(*m.firstHost, item.hostTime);
    if (since < -0.05) return;  // the next buffer tries again
    m.audioNext = std::llround(std::max(since, 0.0) * rate);
    m.audioPts = *m.audioNext;
  }
  // Interleaved to planar; missing channels are silent, extra ones left out.
  const auto frames = static_cast<std::size_t>(item.frames);
  std::vector<std::vector<float>> planes(static_cast<std::size_t>(channels), std::vector<float>(frames, 0.0f));
  if (!item.samples.empty()) {
    const int from = item.format.channels;
    for (int c = 0; c < std::min(channels, from); ++c) {
      for (std::size_t i = 0; i < frames; ++i) planes[std::size_t(c)][i] = item.samples[i * std::size_t(from) + std::size_t(c)];
    }
  }
  std::vector<void*> data;
  for (auto& p : planes) data.push_back(p.data());
  if (av_audio_fifo_write(m.fifo, data.data(), static_cast<int>(frames)) < static_cast<int>(frames)) return;
  *m.audioNext += item.frames;
  const int size = std::max(1, m.audioCodec->frame_size);
  while (av_audio_fifo_size(m.fifo) >= size) {
    if (m.encodeAudio(size) < 0) return;
  }
}

std::int64_t StageRecorder::appended() const {
  std::lock_guard lock(mutex_);
  return impl_->appended;
}

std::size_t StageRecorder::pending() const {
  std::lock_guard lock(mutex_);
  return queue_.size() + audioQueue_.size() + (busy_ ? 1 : 0);
}

std::int64_t StageRecorder::dropped() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

void StageRecorder::run() {
  Impl& m = *impl_;
  std::optional<std::string> failure;
  while (true) {
    StageVideoFrame frame;
    std::optional<AudioItem> sound;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return !queue_.empty() || !audioQueue_.empty() || finishing_; });
      if (queue_.empty() && audioQueue_.empty()) break;
      // Arrival order across the two queues.
      if (!audioQueue_.empty() && (queue_.empty() || audioQueue_.front().order < queue_.front().order)) {
        sound = std::move(audioQueue_.front());
        audioQueue_.pop_front();
      } else {
        frame = std::move(queue_.front().frame);
        queue_.pop_front();
        busy_ = true;
      }
    }
    if (sound) {
      if (!failure) writeAudio(*sound);
      continue;
    }
    struct Idle {
      StageRecorder* r;
      ~Idle() {
        std::lock_guard lock(r->mutex_);
        r->busy_ = false;
      }
    } idle{this};
    if (failure) continue;
    if (!m.firstHost) m.firstHost = frame.hostTime;
    const std::int64_t index = std::llround(secondsBetween(*m.firstHost, frame.hostTime) * fps_);
    if (index <= m.lastIndex) continue;
    const QImage& image = *frame.picture;
    SwsContext* before = m.scale;
    m.scale = sws_getCachedContext(m.scale, image.width(), image.height(), AV_PIX_FMT_BGRA, m.width, m.height,
                                   AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!m.scale) continue;
    if (m.scale != before || image.size() != m.source) {
      // BT.709 into studio range; set once per context (it rebuilds the conversion tables).
      const int* coefficients = sws_getCoefficients(SWS_CS_ITU709);
      sws_setColorspaceDetails(m.scale, coefficients, 1, coefficients, 0, 0, 1 << 16, 1 << 16);
      m.source = image.size();
    }
    if (av_frame_make_writable(m.picture) < 0) continue;
    const std::uint8_t* source[1] = {image.constBits()};
    const int stride[1] = {static_cast<int>(image.bytesPerLine())};
    sws_scale(m.scale, source, stride, 0, image.height(), m.picture->data, m.picture->linesize);
    frame.picture.reset();  // the pooled picture is free again
    m.picture->pts = index;
    const int rc = m.encode(m.picture);
    if (rc < 0) {
      failure = "Can't write the recording: " + averror(rc);
      continue;
    }
    std::lock_guard lock(mutex_);
    m.lastIndex = index;
    ++m.appended;
    busy_ = false;
  }
  if (!failure && m.audioCodec) {
    int rc = 0;
    if (m.fifo && av_audio_fifo_size(m.fifo) > 0) rc = m.encodeAudio(av_audio_fifo_size(m.fifo));
    if (rc >= 0) rc = m.encode(m.audioCodec, m.audioStream, nullptr);
    if (rc < 0) failure = "Can't write the recording: " + averror(rc);
  }
  if (!failure) {
    const int rc = m.encode(nullptr);
    if (rc < 0) failure = "Can't write the recording: " + averror(rc);
  }
  if (m.headerWritten) {
    const int rc = av_write_trailer(m.format);
    if (rc < 0 && !failure) failure = "Can't finish the recording: " + averror(rc);
  }
  if (m.format && m.format->pb) avio_closep(&m.format->pb);
  {
    std::lock_guard lock(mutex_);
    result_ = failure;
    done_ = true;
  }
  finished_.notify_all();
}

std::optional<std::string> StageRecorder::finish(double timeoutSeconds) {
  std::unique_lock lock(mutex_);
  finishing_ = true;
  wake_.notify_all();
  if (!finished_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), [this] { return done_; })) {
    return std::string("The recording did not finish in time");
  }
  lock.unlock();
  if (worker_.joinable()) worker_.join();
  return result_;
}

}  // namespace qv

#include "Stage/StageRecorder.h"

#include <QImage>

#include <chrono>
#include <cmath>
#include <cstring>
#include <pthread.h>

#include "Platform/ThreadPriority.h"
#include "Shared/Foundation/Clock.h"
#include "Shared/Foundation/Locked.h"
#include "Shared/Foundation/Log.h"
#include "Shared/Foundation/Text.h"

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

// Converted frames kept for reuse.
constexpr std::size_t spareFrames = 8;

// The encoder's threads run below the stage's drawing and the frames' conversion: on a busy
// machine the encoder is the one to fall behind, and it answers with a faster preset, where a
// starved converter could only drop frames. The encoder runs as batch work, below the presenter's
// window; the converter keeps the main thread's priority (as batch work at nice 2 it dropped 14
// to 28 % of a loaded talk's frames).
constexpr int encoderNice = 5;

// Named, so that the threads the encoder starts as it opens carry the name too.
void lowerThisThread(const char* name) {
  pthread_setname_np(pthread_self(), name);
  runAsBackgroundWork(encoderNice);
}

}  // namespace

const std::vector<std::string>& StageRecorder::presets() {
  static const std::vector<std::string> ladder = {"veryfast", "superfast", "ultrafast"};
  return ladder;
}

struct StageRecorder::Impl {
  AVFormatContext* format = nullptr;
  const AVCodec* encoder = nullptr;
  AVCodecContext* codec = nullptr;
  AVStream* stream = nullptr;
  SwsContext* scale = nullptr;  // the converter's
  AVPacket* packet = nullptr;
  AVCodecContext* audioCodec = nullptr;
  AVStream* audioStream = nullptr;
  AVAudioFifo* fifo = nullptr;
  AVFrame* sound = nullptr;
  std::optional<std::int64_t> audioNext;  // sample time of the next buffer
  std::int64_t audioPts = 0;               // sample time of the fifo's first sample
  std::optional<std::int64_t> lastDts;     // the video track's, in its time base
  int width = 0, height = 0;
  bool hevc = false;
  std::int64_t bitRate = 0;
  std::size_t presetIndex = 0;
  std::int64_t lastIndex = -1;  // the converter's: the last slot passed on
  bool headerWritten = false;
  QSize source;  // the picture size the conversion was set up for
  std::vector<AVFrame*> spare;  // under the recorder's mutex
  // The encoder's speed since the last step: frames and the seconds spent encoding them.
  std::int64_t windowFrames = 0;
  double windowBusy = 0;
  std::int64_t windowDropped = 0;  // the drops before the window
  bool lastRung = false;

  ~Impl() {
    if (scale) sws_freeContext(scale);
    if (packet) av_packet_free(&packet);
    if (codec) avcodec_free_context(&codec);
    if (audioCodec) avcodec_free_context(&audioCodec);
    if (fifo) av_audio_fifo_free(fifo);
    if (sound) av_frame_free(&sound);
    for (AVFrame* f : spare) av_frame_free(&f);
    if (format) {
      if (format->pb) avio_closep(&format->pb);
      avformat_free_context(format);
    }
  }

  std::int64_t frameBytes() const { return av_image_get_buffer_size(AV_PIX_FMT_YUV420P, width, height, 1); }

  // An encoder with this system's settings at `preset`; none when it does not open. The faster
  // H.264 presets keep the stream settings the first one wrote into the file's headers, so the
  // encoder can change mid-file.
  AVCodecContext* open(const std::string& preset, int fps) {
    AVCodecContext* c = avcodec_alloc_context3(encoder);
    if (!c) return nullptr;
    c->width = width;
    c->height = height;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = AVRational{1, fps};
    c->framerate = AVRational{fps, 1};
    c->gop_size = 2 * fps;
    c->bit_rate = bitRate;
    c->color_primaries = AVCOL_PRI_BT709;
    c->color_trc = AVCOL_TRC_BT709;
    c->colorspace = AVCOL_SPC_BT709;
    c->color_range = AVCOL_RANGE_MPEG;
    if (format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (!hevc) {
      av_opt_set(c->priv_data, "profile", "high", 0);
      if (preset == "ultrafast") {
        av_opt_set(c->priv_data, "x264-params", "cabac=1:bframes=3:b-adapt=1:8x8dct=1:weightb=1:weightp=1", 0);
      }
    } else {
      av_opt_set(c->priv_data, "x265-params", "log-level=error", 0);
    }
    av_opt_set(c->priv_data, "preset", preset.c_str(), 0);
    // As many encoder threads as the machine has cores (libavcodec's default is one).
    c->thread_count = 0;
    if (avcodec_open2(c, encoder, nullptr) < 0) {
      avcodec_free_context(&c);
      return nullptr;
    }
    return c;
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
      // Each picture shows for one slot, the last one too (the movie's length counts it).
      if (into == stream && packet->duration <= 0) packet->duration = 1;
      av_packet_rescale_ts(packet, context->time_base, into->time_base);
      packet->stream_index = into->index;
      if (into == stream && packet->dts != AV_NOPTS_VALUE) {
        // A later encoder's first decode times may fall just before the last one's.
        if (lastDts && packet->dts <= *lastDts) packet->dts = *lastDts + 1;
        lastDts = packet->dts;
      }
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
                             std::optional<ProgramAudioFormat> audio, Options options)
    : fps_(std::max(1, fps)), options_(std::move(options)), impl_(std::make_unique<Impl>()) {
  av_log_set_level(AV_LOG_ERROR);
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  Impl& m = *impl_;
  // 4:2:0 needs even sides.
  m.width = std::max(2, size.width() & ~1);
  m.height = std::max(2, size.height() & ~1);

  m.hevc = asciiLowercased(codecName) == "hevc";
  m.encoder = avcodec_find_encoder_by_name(m.hevc ? "libx265" : "libx264");
  if (!m.encoder) m.encoder = avcodec_find_encoder(m.hevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
  if (avformat_alloc_output_context2(&m.format, nullptr, "mov", path.string().c_str()) < 0 || !m.format ||
      !m.encoder) {
    throw StageRecorderError(1, "Can't add the video track");
  }
  m.stream = avformat_new_stream(m.format, nullptr);
  m.bitRate = static_cast<std::int64_t>(double(m.width) * m.height * fps_ * (m.hevc ? 0.07 : 0.1));
  // Opened on a thread of the encoder's priority, which the encoder's own threads inherit.
  if (m.stream) std::thread([&m, this] {
    lowerThisThread("quorvella.enc");
    m.codec = m.open(presets().front(), fps_);
  }).join();
  if (!m.codec) throw StageRecorderError(1, "Can't add the video track");
  presetsUsed_.push_back(presets().front());
  if (avcodec_parameters_from_context(m.stream->codecpar, m.codec) < 0) {
    throw StageRecorderError(1, "Can't add the video track");
  }
  m.stream->time_base = AVRational{1, fps_ * 100};
  if (m.hevc) m.stream->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');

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

  m.packet = av_packet_alloc();
  if (!m.packet) throw StageRecorderError(2, "Can't start the recording");
  converter_ = std::thread([this] { convertLoop(); });
  worker_ = std::thread([this] { encodeLoop(); });
}

StageRecorder::~StageRecorder() {
  finishAsync();
  {
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [this] { return done_; });
  }
  if (converter_.joinable()) converter_.join();
  if (worker_.joinable()) worker_.join();
}

void StageRecorder::append(const StageVideoFrame& frame) {
  if (!frame.picture) return;
  {
    std::lock_guard lock(mutex_);
    if (finishing_) return;
    if (!firstHost_) firstHost_ = frame.hostTime;
    if (intakePictures_ >= intakeLimit) {
      ++dropped_;
      return;
    }
    intake_.push_back(frame);
    ++intakePictures_;
  }
  wake_.notify_one();
}

void StageRecorder::appendMissed(Instant hostTime) {
  {
    std::lock_guard lock(mutex_);
    if (finishing_) return;
    // Before the first frame there is no slot to place it in.
    if (!firstHost_) {
      ++notDrawn_;
      return;
    }
    StageVideoFrame missed;
    missed.hostTime = hostTime;
    intake_.push_back(std::move(missed));
  }
  wake_.notify_one();
}

void StageRecorder::appendAudio(const ProgramAudioBuffer& buffer, Instant hostTime) {
  if (!audio_ || buffer.frames <= 0 || !buffer.samples || buffer.format.channels <= 0) return;
  {
    std::lock_guard lock(mutex_);
    if (finishing_ || !firstHost_) return;  // audio before the first frame is dropped
    if (audioQueue_.size() >= audioQueueLimit) {
      // No room: the buffer's length as silence, merged into a silence already waiting.
      if (!audioQueue_.back().samples.empty()) audioQueue_.push_back({hostTime, buffer.format, {}, 0});
      audioQueue_.back().frames += buffer.frames;
      return;
    }
    AudioItem item{hostTime, buffer.format, {}, buffer.frames};
    item.samples.assign(buffer.samples, buffer.samples + buffer.frames * buffer.format.channels);
    audioQueue_.push_back(std::move(item));
  }
  encoder_.notify_one();
}

void StageRecorder::writeAudio(AudioItem& item) {
  Impl& m = *impl_;
  std::optional<Instant> first;
  {
    std::lock_guard lock(mutex_);
    first = firstHost_;
  }
  if (!m.audioCodec || !first) return;
  const int rate = m.audioCodec->sample_rate;
  const int channels = m.audioCodec->ch_layout.nb_channels;
  if (item.format.sampleRate != rate) return;
  if (!m.audioNext) {
    if (item.samples.empty()) return;  // silence places nothing
    const double since = secondsBetween(*first, item.hostTime);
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

std::int64_t StageRecorder::appended() const { return readLocked(mutex_, appended_); }

std::int64_t StageRecorder::dropped() const {
  std::lock_guard lock(mutex_);
  return dropped_ + notDrawn_;
}

std::size_t StageRecorder::pending() const {
  std::lock_guard lock(mutex_);
  return intake_.size() + converted_.size() + audioQueue_.size() + (converting_ ? 1 : 0) + (encoding_ ? 1 : 0);
}

std::size_t StageRecorder::unconverted() const {
  std::lock_guard lock(mutex_);
  return intake_.size() + (converting_ ? 1 : 0);
}

std::vector<std::string> StageRecorder::presetsUsed() const { return readLocked(mutex_, presetsUsed_); }

// Converts each picture as it comes, so the output's pool gets it back at once, and queues it
// for the encoder within the memory bound.
void StageRecorder::convertLoop() {
  pthread_setname_np(pthread_self(), "quorvella.conv");
  Impl& m = *impl_;
  const std::int64_t bytes = m.frameBytes();
  const auto drop = [this] {
    std::lock_guard lock(mutex_);
    ++dropped_;
  };
  while (true) {
    StageVideoFrame frame;
    Instant first;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return !intake_.empty() || finishing_; });
      if (intake_.empty()) {
        converterDone_ = true;
        break;
      }
      frame = std::move(intake_.front());
      intake_.pop_front();
      if (frame.picture) --intakePictures_;
      first = *firstHost_;
      converting_ = true;
    }
    struct Idle {
      StageRecorder* r;
      ~Idle() {
        {
          std::lock_guard lock(r->mutex_);
          r->converting_ = false;
        }
        r->encoder_.notify_one();
      }
    } idle{this};
    const std::int64_t index = std::llround(secondsBetween(first, frame.hostTime) * fps_);
    if (index <= m.lastIndex) continue;  // its slot is filled
    if (!frame.picture) {  // not drawn: its slot stays empty
      std::lock_guard lock(mutex_);
      ++notDrawn_;
      continue;
    }
    AVFrame* picture = nullptr;
    {
      std::lock_guard lock(mutex_);
      if (convertedBytes_ + bytes > options_.queueBytes) {
        ++dropped_;
        if (!full_) {
          full_ = true;
          log("stage: the recording's encoder is " + std::to_string(converted_.size()) +
              " frames behind, at its memory bound: frames are dropped until it catches up");
        }
        continue;
      }
      if (!m.spare.empty()) {
        picture = m.spare.back();
        m.spare.pop_back();
      }
    }
    if (!picture) {
      picture = av_frame_alloc();
      if (!picture) {
        drop();
        continue;
      }
      picture->format = AV_PIX_FMT_YUV420P;
      picture->width = m.width;
      picture->height = m.height;
      if (av_frame_get_buffer(picture, 0) < 0) {
        av_frame_free(&picture);
        drop();
        continue;
      }
    }
    const QImage& image = *frame.picture;
    SwsContext* before = m.scale;
    m.scale = sws_getCachedContext(m.scale, image.width(), image.height(), AV_PIX_FMT_BGRA, m.width, m.height,
                                   AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!m.scale) {
      av_frame_free(&picture);
      drop();
      continue;
    }
    if (m.scale != before || image.size() != m.source) {
      // BT.709 into studio range; set once per context (it rebuilds the conversion tables).
      const int* coefficients = sws_getCoefficients(SWS_CS_ITU709);
      sws_setColorspaceDetails(m.scale, coefficients, 1, coefficients, 0, 0, 1 << 16, 1 << 16);
      m.source = image.size();
    }
    const std::uint8_t* source[1] = {image.constBits()};
    const int stride[1] = {static_cast<int>(image.bytesPerLine())};
    sws_scale(m.scale, source, stride, 0, image.height(), picture->data, picture->linesize);
    frame.picture.reset();  // the pooled picture is free again
    picture->pts = index;
    m.lastIndex = index;
    std::lock_guard lock(mutex_);
    converted_.push_back({index, picture});
    convertedBytes_ += bytes;
    full_ = false;
  }
  encoder_.notify_all();
}

void StageRecorder::encodeVideo(Converted& item, std::optional<std::string>& failure) {
  Impl& m = *impl_;
  const auto keep = [&](AVFrame* frame) {
    std::lock_guard lock(mutex_);
    if (av_frame_is_writable(frame) && m.spare.size() < spareFrames) m.spare.push_back(frame);
    else av_frame_free(&frame);
  };
  if (failure) return keep(item.picture);
  const double started = monotonicSeconds();
  if (options_.beforeEncode) options_.beforeEncode(presets()[m.presetIndex]);
  const int rc = m.encode(item.picture);
  keep(item.picture);
  if (rc < 0) {
    failure = "Can't write the recording: " + averror(rc);
    return;
  }
  std::size_t waiting = 0;
  std::int64_t dropped = 0;
  {
    std::lock_guard lock(mutex_);
    ++appended_;
    waiting = converted_.size() + intakePictures_;
    dropped = dropped_;
  }
  m.windowBusy += monotonicSeconds() - started;
  ++m.windowFrames;
  // Over half a second of encoding, the measured speed against the output's rate: a slower
  // encoder with frames piling up steps down to the next preset that can continue the file.
  if (m.lastRung || m.windowBusy < 0.5) return;
  const double speed = double(m.windowFrames) / m.windowBusy;
  const bool behind =
      speed < fps_ && (double(waiting) > options_.behindSeconds * fps_ || dropped > m.windowDropped);
  m.windowFrames = 0;
  m.windowBusy = 0;
  m.windowDropped = dropped;
  if (!behind) return;
  for (std::size_t next = m.presetIndex + 1; next < presets().size(); ++next) {
    AVCodecContext* faster = m.open(presets()[next], fps_);
    if (!faster) continue;
    const AVCodecParameters* wrote = m.stream->codecpar;
    const bool same = faster->extradata_size == wrote->extradata_size &&
                      (wrote->extradata_size == 0 ||
                       std::memcmp(faster->extradata, wrote->extradata, std::size_t(wrote->extradata_size)) == 0);
    if (!same) {
      avcodec_free_context(&faster);
      continue;
    }
    // The frames the old encoder still holds go out first; the new one starts with a key frame.
    const int flushed = m.encode(nullptr);
    avcodec_free_context(&m.codec);
    m.codec = faster;
    m.presetIndex = next;
    {
      std::lock_guard lock(mutex_);
      presetsUsed_.push_back(presets()[next]);
    }
    char line[160];
    std::snprintf(line, sizeof line, "stage: the recording's encoder made %.1f of %d frames a second, %zu behind: now preset %s",
                  speed, fps_, waiting, presets()[next].c_str());
    log(line);
    if (flushed < 0) failure = "Can't write the recording: " + averror(flushed);
    m.lastRung = next + 1 == presets().size();
    return;
  }
  m.lastRung = true;  // no faster preset can continue this file
}

void StageRecorder::encodeLoop() {
  lowerThisThread("quorvella.enc");
  Impl& m = *impl_;
  std::optional<std::string> failure;
  while (true) {
    std::optional<Converted> video;
    std::optional<AudioItem> sound;
    {
      std::unique_lock lock(mutex_);
      encoder_.wait(lock, [this] { return !converted_.empty() || !audioQueue_.empty() || converterDone_; });
      // Sound first: it is cheap, and its queue is short.
      if (!audioQueue_.empty()) {
        sound = std::move(audioQueue_.front());
        audioQueue_.pop_front();
      } else if (!converted_.empty()) {
        video = converted_.front();
        converted_.pop_front();
        convertedBytes_ -= m.frameBytes();
        encoding_ = true;
      } else {
        break;  // the converter is done and everything is written
      }
    }
    if (sound) {
      if (!failure) writeAudio(*sound);
      continue;
    }
    encodeVideo(*video, failure);
    std::lock_guard lock(mutex_);
    encoding_ = false;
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
  if (m.format && m.format->pb) {
    const int rc = avio_closep(&m.format->pb);
    if (rc < 0 && !failure) failure = "Can't finish the recording: " + averror(rc);
  }
  std::function<void(const std::optional<std::string>&)> done;
  {
    std::lock_guard lock(mutex_);
    result_ = failure;
    done = std::move(onDone_);
  }
  if (done) done(failure);
  {
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  finished_.notify_all();
}

void StageRecorder::finishAsync(std::function<void(const std::optional<std::string>&)> done) {
  {
    std::lock_guard lock(mutex_);
    if (finishing_) return;
    finishing_ = true;
    onDone_ = std::move(done);
  }
  wake_.notify_all();
  encoder_.notify_all();
}

std::optional<std::string> StageRecorder::finish(double timeoutSeconds) {
  finishAsync();
  std::unique_lock lock(mutex_);
  if (!finished_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), [this] { return done_; })) {
    return std::string("The recording did not finish in time");
  }
  return result_;
}

}  // namespace qv

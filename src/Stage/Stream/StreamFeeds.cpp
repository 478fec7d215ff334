// The stream model's video and audio feeds: the virtual camera sink and the NDI sender fed by one
// frame sink on the stream output's renderer, and the program audio mixer with its NDI tap.

#include "App/AppModel.h"
#include "App/ConfigStore.h"
#include "Companion/CompanionHost.h"
#include "Shared/Foundation/AssignIfChanged.h"
#include "Stage/ProgramAudio.h"
#include "Stage/StageController.h"
#include "Stage/StageOutputs.h"
#include "Stage/Stream/NDISender.h"
#include "Stage/Stream/StreamModel.h"
#include "Stage/Stream/VirtualCamera.h"

namespace qv {


// Made at first use. onChange only queues a call to the model's thread, and the QPointer is tested
// again when that call runs, as the model may be gone by then.
VirtualCameraInstaller& StreamModel::installer() {
  if (!installer_) {
    installer_ = std::make_unique<VirtualCameraInstaller>();
    QPointer<StreamModel> self(this);
    installer_->onChange = [self] {
      QMetaObject::invokeMethod(
          self, [self] {
            if (self) self->refreshInstall();
          },
          Qt::QueuedConnection);
    };
  }
  return *installer_;
}

void StreamModel::refreshInstall() {
  VirtualCameraInstaller& i = installer();
  i.refresh();
  // Both values are stored before the one signal goes out, and |= makes sure the second assignment
  // runs even when the first already changed something.
  bool changed = assignIfChanged(installSummary_, i.summary());
  changed |= assignIfChanged(canInstallCamera_, i.canInstall());
  if (changed) emit installChanged();
}

void StreamModel::installCamera() {
  installer().install();
  refreshInstall();
}

void StreamModel::detachFrameSink() {
  if (!attached_) return;
  // Only a renderer the controller still holds can be told; a replaced one took its sinks along.
  auto* controller = qobject_cast<StageController*>(attached_->owner.data());
  if (controller && controller->show()) {
    for (const auto& o : controller->show()->outputs) {
      // The remembered source is only compared until an output's current source turns out to be
      // the same one. Only then is it dereferenced, so a renderer that was replaced is never
      // touched through the old pointer.
      if (controller->frameSource(o.id) == attached_->source) {
        attached_->source->removeSink(attached_->token);
        break;
      }
    }
  }
  attached_.reset();
}

// Runs on each feed update, so a replaced controller or renderer is picked up at the next tick.
// True means the sink sits on the current stream renderer; without a show, stream output or
// renderer the old sink is let go.
bool StreamModel::attachFrameSink() {
  StageController* c = stage();
  const auto output = streamOutput();
  StageFrameSource* source = c && c->show() && output ? c->frameSource(output->id) : nullptr;
  if (!source) {
    detachFrameSink();
    return false;
  }
  if (attached_ && attached_->owner == c && attached_->source == source) return true;
  detachFrameSink();
  QPointer<StreamModel> self(this);
  // One sink serves both feeds. It looks at vcam_ and ndi_ for each frame, so switching either of
  // them needs no new sink.
  const Uuid token = source->addSink([self, source](const StageVideoFrame& frame) {
    if (!self) return;
    if (self->vcam_) self->vcam_->receive(frame);
    if (self->ndi_) self->ndi_->send(frame, source->fps());
  });
  attached_ = Attached{c, source, token};
  return true;
}

// First brings the senders in line with the switches, then enables the output, attaches the sink
// and writes the status lines. That order lets the status speak of senders that already exist.
void StreamModel::updateFeeds() {
  const auto output = streamOutput();
  const int fps = output ? static_cast<int>(output->fps) : 30;

  if (settings_.virtualCamera && !vcam_) {
    auto transport = options_.makeTransport ? options_.makeTransport() : std::make_unique<V4L2LoopbackTransport>();
    // The camera gets at most 30 frames a second: an output at 60 gives 30, one at 25 stays at 25.
    vcam_ = std::make_unique<VirtualCameraSink>(std::min(fps, 30), std::move(transport));
    vcam_->start();
    refreshInstall();
  } else if (!settings_.virtualCamera && vcam_) {
    vcam_->stop();
    vcam_.reset();
  }

  if (settings_.ndi && !ndi_) {
    ndi_ = options_.makeNDI ? std::shared_ptr<NDISender>(options_.makeNDI())
                            : std::make_shared<NDISender>(outputName, NDILibrary::candidates(processEnvironment()));
    // The program audio tap belongs to one sender, so it is built again for the new one.
    updateAudio();
  } else if (!settings_.ndi && ndi_) {
    // The audio tap goes first: removeTap waits for a delivery in flight.
    std::shared_ptr<NDISender> leaving = std::move(ndi_);
    // ndi_ is already null here, so updateAudio removes the tap and adds none; `leaving` keeps the
    // sender alive until that is done.
    updateAudio();
    leaving.reset();
  }
  // Set at every update, so a switch between full and overlay reaches a running sender without
  // making it anew.
  if (ndi_) ndi_->alpha = settings_.mode == StreamMode::overlay;

  if ((!settings_.virtualCamera && !settings_.ndi) || !model_) {
    setVcam("Off", false);
    setNDI("Off", false);
    return;
  }

  StageController* c = stage();
  // A feed that is switched on needs the renderer of the stream output, so a disabled output is
  // enabled in the show itself. `output` is a copy from before this change; only its id is used
  // from here on.
  if (c && c->show() && output && !output->enabled) {
    const Uuid id = output->id;
    c->update([&](StageShow& s) {
      for (auto& o : s.outputs) {
        if (o.id == id) o.enabled = true;
      }
    });
  }
  // The sink is attached even while the stage is stopped, as attachFrameSink comes first in the
  // condition. Whether the stage runs decides only between the sending and the waiting text.
  const bool feeding = attachFrameSink() && c && c->running();
  const std::string waiting = c && c->show() ? "Start the stage (Stage control) to feed it."
                                             : "Open a show, then start the stage (Stage control).";
  if (vcam_) {
    // An error from the sink goes before both the sending and the waiting text.
    if (auto error = vcam_->status()) {
      setVcam(*error, false);
    } else if (feeding) {
      setVcam(std::string("Sending to \u201C") + outputName + "\u201D \u00B7 " + std::to_string(vcam_->published()) +
                  " frames",
              true);
    } else {
      setVcam(waiting, false);
    }
  } else {
    setVcam("Off", false);
  }
  if (ndi_) {
    if (ndi_->status()) {
      setNDI(*ndi_->status(), false);
    } else if (feeding) {
      const int n = ndi_->receivers();
      setNDI(std::string("Sending \u201C") + outputName + "\u201D (" +
                 (settings_.mode == StreamMode::overlay ? "BGRA + alpha" : "UYVY") + ") \u00B7 " + std::to_string(n) +
                 " receiver" + (n == 1 ? "" : "s"),
             true);
    } else {
      setNDI(waiting, false);
    }
  } else {
    setNDI("Off", false);
  }
}

// Called when the program audio switch changes and when the NDI sender comes or goes. The first
// half starts or stops the mixer; the second half always drops the tap and adds it again if both
// ends exist.
void StreamModel::updateAudio() {
  if (!model_) return;
  const bool hadMixer = mixer_ != nullptr;
  if (settings_.programAudio && !mixer_) {
    auto mixer = std::make_shared<ProgramAudioMixer>(ProgramAudioMixer::Clock::realtime);
    try {
      mixer->setInput(ProgramAudioInput::device(), ProgramAudioSource::presenterMic);
      mixer->setInput(ProgramAudioInput::pushed(), ProgramAudioSource::companionMic);
      mixer->start();
      // Handed over only after start() returned, so a failed start leaves mixer_ null and neither
      // the stage nor the companions ever get that mixer.
      mixer_ = std::move(mixer);
      if (StageController* c = stage()) {
        c->programAudio = mixer_;
        audioStage_ = c;
      }
      model_->companions().setProgramAudio(mixer_);
      setAudio(std::string("Presenter mic + companion mic \u2192 recordings") +
               (ndi_ && ndi_->hasInstance() ? " and NDI" : ""));
    } catch (const std::exception& e) {
      // A failed start stopped what it had begun; the next switch tries again.
      mixer->stop();
      setAudio(std::string("Program audio unavailable: ") + e.what());
    }
  } else if (!settings_.programAudio && mixer_) {
    // The tap leaves before the mixer stops, and the stage and the companions let go of the mixer
    // only if they still hold this one, so another mixer put there meanwhile stays.
    if (ndiAudioTap_) mixer_->removeTap(*ndiAudioTap_);
    ndiAudioTap_.reset();
    mixer_->stop();
    if (audioStage_ && audioStage_->programAudio == mixer_) audioStage_->programAudio.reset();
    audioStage_.clear();
    if (model_->companions().programAudio() == mixer_) model_->companions().setProgramAudio(nullptr);
    mixer_.reset();
    setAudio("Off");
  }
  // setAudio signals only a changed text; this reports the mixer's coming or going by itself.
  if (hadMixer != (mixer_ != nullptr)) emit audioChanged();
  if (ndiAudioTap_ && mixer_) mixer_->removeTap(*ndiAudioTap_);
  ndiAudioTap_.reset();
  if (mixer_ && ndi_ && ndi_->hasInstance()) {
    // The tap holds the sender weakly, so it does not keep a switched-off sender alive, and a
    // buffer that arrives after its end is dropped.
    std::weak_ptr<NDISender> sender = ndi_;
    ndiAudioTap_ = mixer_->addTap([sender](const ProgramAudioBuffer& buffer, Instant) {
      if (auto s = sender.lock()) s->sendAudio(buffer);
    });
  }
}

}  // namespace qv

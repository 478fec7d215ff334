/*
 * Builds the settings card for captioning several channels: the input device, one row per
 * configured channel, and the two hand-over sliders. User edits go through editSettings into the
 * model, and the closures on the refresher list carry the model's values back into the widgets.
 * Signals are blocked or values compared on the way back, so a refresh does not turn into another
 * edit. A row knows its channel by list position and id, because the list can change while the row
 * still exists.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QToolButton>

#include <algorithm>
#include <cmath>

#include "App/AppModel.h"
#include "Enterprise/EnterpriseModel.h"
#include "Enterprise/UI/EnterpriseCardKit.h"
#include "Enterprise/UI/EnterpriseSettingsView.h"
#include "Shared/Foundation/QtText.h"
#include "Shared/Language/Lang.h"
#include "UI/Main/PreparePage.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/Fields.h"
#include "UI/Style/Page.h"
#include "UI/Style/StatusViews.h"

namespace qv::enterpriseview {

using namespace style;

namespace {

// Builds the widgets for one channel. The reference c is used only during this call; the handlers
// work through edit and current, which look the channel up in the model each time.
QWidget* channelRow(EnterpriseSettingsView& v, Refreshers& r, std::size_t index, const ChannelConfig& c, bool runAsNode) {
  EnterpriseModel& m = v.model();
  // Copied, because c refers into a list that may be changed or replaced while the handlers live
  // on.
  const std::string id = c.id;
  // Edits the row's element, as long as it is still the one this row was made for.
  auto edit = [&m, index, id](const std::function<void(ChannelConfig&)>& change) {
    editSettings(m, [&](EnterpriseSettings& s) {
      // Both checks are needed after a removal. If the row for position 2 is still there when
      // channel 1 is removed, position 2 is either past the end or holds a channel with another
      // id, and the change is dropped instead of landing on the wrong channel.
      if (index < s.channels.size() && s.channels[index].id == id) change(s.channels[index]);
    });
  };
  // Null once the list has become shorter than this row's position, so callers test the result.
  // The pointer leads into the model's settings and is used at once, not kept.
  auto current = [&m, index]() -> const ChannelConfig* {
    return index < m.settings().channels.size() ? &m.settings().channels[index] : nullptr;
  };
  auto* row = prepare::row(10);
  row->setObjectName(qs("channel:" + id));
  auto* enabled = new QCheckBox();
  enabled->setObjectName("channelEnabled");
  // Channels are stored from 0 and shown from 1: stored 0 reads "Channel 1".
  enabled->setAccessibleName(qs("Channel " + std::to_string(std::int64_t(c.channel) + 1)));
  enabled->setChecked(c.enabled);
  QObject::connect(enabled, &QCheckBox::toggled, enabled, [edit](bool on) { edit([&](ChannelConfig& x) { x.enabled = on; }); });
  row->layout()->addWidget(enabled);
  auto* number = new QLabel(qs("Ch " + std::to_string(std::int64_t(c.channel) + 1)));
  number->setObjectName("channelNumber");
  number->setFont(toQFont(FontSpec::system(12, FontWeight::regular, FontDesign::monospaced)));
  number->setFixedWidth(44);
  row->layout()->addWidget(number);
  auto* speaker = new QLineEdit(qs(c.label));
  speaker->setObjectName("speaker");
  speaker->setPlaceholderText("Speaker");
  speaker->setAccessibleName("Speaker");
  QObject::connect(speaker, &QLineEdit::textChanged, speaker, [edit, current](const QString& t) {
    // Skips the write when the label already matches, as it does when the refresher set the text.
    // If the element is gone, the edit is tried and its own index check drops it.
    if (!current() || current()->label != t.toStdString()) edit([&](ChannelConfig& x) { x.label = t.toStdString(); });
  });
  follow(r, speaker, [current] { return current() ? current()->label : std::string(); });
  row->layout()->addWidget(limited(speaker, 0, 160));
  auto* locale = new QComboBox();
  locale->setObjectName("channelLocale");
  locale->setFixedWidth(200);
  const std::vector<std::string> ids = EnterpriseCards::locales(supportedLocales(v.context().app), c.locale);
  for (const auto& l : ids) locale->addItem(qs(Lang::displayName(l)), qs(l));
  // The items were added in the order of ids, so the position found there is also the item's row.
  locale->setCurrentIndex(int(std::find(ids.begin(), ids.end(), c.locale) - ids.begin()));
  // activated fires only for a choice by the user, not for setCurrentIndex. The id comes from the
  // item's data, since its text is just the display name.
  QObject::connect(locale, &QComboBox::activated, locale, [edit, locale](int i) {
    const std::string l = locale->itemData(i).toString().toStdString();
    edit([&](ChannelConfig& x) { x.locale = l; });
  });
  row->layout()->addWidget(locale);
  auto* provider = new QComboBox();
  provider->setObjectName("channelProvider");
  provider->setFixedWidth(110);
  provider->addItem("Default");
  for (SpeechProviderKind k : allSpeechProviderKinds()) provider->addItem(qs(displayName(k)));
  // Item 0 means no provider of its own; the kinds follow, shifted by one. A kind with value 2
  // selects item 3, and choosing item 3 reads entry 2 of allSpeechProviderKinds. This holds only
  // while that list is in the order of the enum values, starting at 0.
  provider->setCurrentIndex(c.provider ? int(*c.provider) + 1 : 0);
  QObject::connect(provider, &QComboBox::activated, provider, [edit](int i) {
    edit([&](ChannelConfig& x) {
      x.provider = i == 0 ? std::nullopt : std::optional<SpeechProviderKind>(allSpeechProviderKinds()[std::size_t(i - 1)]);
    });
  });
  row->layout()->addWidget(provider);
  // Stays null when this computer is not a node; the refresher below tests for that.
  QCheckBox* backup = nullptr;
  if (runAsNode) {
    backup = new QCheckBox("Backup");
    backup->setObjectName("channelBackup");
    backup->setToolTip("Stand by for another node serving this channel");
    backup->setChecked(c.backup);
    QObject::connect(backup, &QCheckBox::toggled, backup, [edit](bool on) { edit([&](ChannelConfig& x) { x.backup = on; }); });
    row->layout()->addWidget(backup);
  }
  auto* remove = new QToolButton();
  remove->setObjectName("removeChannel");
  remove->setAutoRaise(true);
  remove->setText("\u2212");
  remove->setToolTip("Remove this channel");
  QObject::connect(remove, &QToolButton::clicked, remove, [&m, id] {
    editSettings(m, [&](EnterpriseSettings& s) {
      // Removes by id, not position, so the right channel goes even if the list has shifted since
      // the row was built.
      std::erase_if(s.channels, [&](const ChannelConfig& x) { return x.id == id; });
    });
  });
  row->layout()->addWidget(remove);
  static_cast<QHBoxLayout*>(row->layout())->addStretch(1);
  r.push_back([current, enabled, provider, backup] {
    const ChannelConfig* now = current();
    // The row may outlast its channel for a while; then there is nothing to show.
    if (!now) return;
    // setChecked would otherwise emit toggled, and the refresh would write the settings.
    QSignalBlocker b1(enabled), b2(provider);
    enabled->setChecked(now->enabled);
    provider->setCurrentIndex(now->provider ? int(*now->provider) + 1 : 0);
    if (backup) {
      QSignalBlocker b3(backup);
      backup->setChecked(now->backup);
    }
  });
  return row;
}

// A horizontal slider in whole steps; callers convert to and from the stored fraction.
QSlider* slider(int from, int to, int value, int width, const QString& name) {
  auto* s = new QSlider(Qt::Horizontal);
  s->setObjectName(name);
  // The range must come before the value. A new slider runs from 0 to 99, so a hold of 150 set
  // first would be cut to 99.
  s->setRange(from, to);
  s->setValue(value);
  s->setFixedWidth(width);
  return s;
}

}  // namespace

// The device box, channel rows and sliders exist only if multichannel was on when the card was
// built; the switch itself is there either way.
QWidget* multichannelCard(EnterpriseSettingsView& v, Refreshers& r) {
  EnterpriseModel& m = v.model();
  const EnterpriseSettings& s = m.settings();
  auto* content = prepare::column(10);
  auto* on = settingBox(m, "Caption several channels (panels, interpreters)", "multichannel",
                        &EnterpriseSettings::multichannel);
  content->layout()->addWidget(on);
  if (s.multichannel) {
    auto* deviceRow = prepare::row(8);
    auto* device = new QComboBox();
    device->setObjectName("inputDevice");
    device->setMaximumWidth(420);
    device->addItem("System default input");
    // Item 0 is the system default. It also stays selected when the saved device is not in the
    // list; the saved uid is then kept until the user picks something.
    int selected = 0;
    for (const auto& d : m.devices()) {
      device->addItem(qs(d.name + " (" + std::to_string(d.channelCount) + " ch)"), qs(d.uid));
      if (s.inputDeviceUID == d.uid) selected = device->count() - 1;
    }
    device->setCurrentIndex(selected);
    QObject::connect(device, &QComboBox::activated, device, [&m, device](int i) {
      std::optional<std::string> uid;
      // Item 0 leaves uid empty, which stores "no particular device".
      if (i > 0) uid = device->itemData(i).toString().toStdString();
      editSettings(m, [&](EnterpriseSettings& e) { e.inputDeviceUID = uid; });
    });
    deviceRow->layout()->addWidget(new FieldRow("Input device", std::nullopt, std::nullopt, device));
    auto* addAll = new PillButton("Add all channels", PillButton::Kind::secondary);
    addAll->setObjectName("addAllChannels");
    AppModel* app = v.context().app;
    QObject::connect(addAll, &StyledButton::clicked, addAll, [&m, app] {
      // Without an app model there is no presenter locale to take, so the new channels get en_US.
      const std::string locale = app ? app->config().presenterLocale : std::string("en_US");
      // The new list is worked out from the current settings first; an empty result leaves them
      // untouched.
      if (auto channels = EnterpriseCards::addAll(m.settings(), m.devices(), locale))
        editSettings(m, [&](EnterpriseSettings& e) { e.channels = std::move(*channels); });
    });
    deviceRow->layout()->addWidget(addAll);
    static_cast<QHBoxLayout*>(deviceRow->layout())->addStretch(1);
    content->layout()->addWidget(deviceRow);
    for (std::size_t i = 0; i < s.channels.size(); ++i)
      content->layout()->addWidget(channelRow(v, r, i, s.channels[i], s.runAsNode));

    auto* handover = prepare::row(8);
    handover->layout()->addWidget(caption("Hand-over threshold", &AppStyle::ink));
    // One step is a hundredth: 35 stands for 0.35, and the range is 0.10 to 0.80. A stored value
    // outside it shows at the nearest end, and as nothing is connected yet, the setting keeps its
    // own value.
    auto* threshold = slider(10, 80, int(std::lround(s.handoverThreshold * 100)), 160, "handoverThreshold");
    QObject::connect(threshold, &QSlider::valueChanged, threshold, [&m](int step) {
      editSettings(m, [&](EnterpriseSettings& e) { e.handoverThreshold = float(step) / 100.0f; });
    });
    handover->layout()->addWidget(threshold);
    handover->layout()->addWidget(caption("Hold", &AppStyle::ink));
    // Steps of 0.01 again, from 0.30 to 3.00. Rounding matters: in double arithmetic 0.57 * 100
    // comes out just under 57, and plain truncation would show 56.
    auto* hold = slider(30, 300, int(std::lround(s.handoverHold * 100)), 120, "handoverHold");
    QObject::connect(hold, &QSlider::valueChanged, hold,
                     [&m](int step) { editSettings(m, [&](EnterpriseSettings& e) { e.handoverHold = step / 100.0; }); });
    handover->layout()->addWidget(hold);
    auto* holdValue = new TextBlock();
    holdValue->setObjectName("holdValue");
    holdValue->setTabular(true);
    holdValue->setFont([](const StyleEnv& e) { return FontSpec::system(captionSize(e)); });
    handover->layout()->addWidget(holdValue);
    static_cast<QHBoxLayout*>(handover->layout())->addStretch(1);
    content->layout()->addWidget(handover);
    r.push_back([&m, threshold, hold, holdValue] {
      const EnterpriseSettings& e = m.settings();
      // A slider held by the user is left alone, so a refresh does not move the handle during a
      // drag.
      if (!threshold->isSliderDown()) {
        // Without the blocker, a value rounded or clamped by the slider would be written back over
        // the stored one.
        QSignalBlocker b(threshold);
        threshold->setValue(int(std::lround(e.handoverThreshold * 100)));
      }
      if (!hold->isSliderDown()) {
        QSignalBlocker b(hold);
        hold->setValue(int(std::lround(e.handoverHold * 100)));
      }
      // Taken from the setting, so the text follows even while the slider is being dragged.
      holdValue->setText(qs(EnterpriseCards::holdText(e.handoverHold)));
    });
    content->layout()->addWidget(
        caption("The loudest channel above the threshold gets the captions once the current speaker has been quiet for "
                "the hold time. Every channel is still transcribed into the labeled log in the technician view.",
                &AppStyle::inkTertiary, true));
  }
  auto* card = makeCard("Multichannel audio", "slider.vertical.3",
                        QString("One recognizer per microphone, labeled by speaker"), content);
  card->setObjectName("multichannelCard");
  return card;
}

}  // namespace qv::enterpriseview

/*
 * Produces test speech with a known text and scores what a recognizer made of it. Speaking goes
 * through a temporary folder: a generated Scheme script makes festival write one WAV per sentence,
 * and libsndfile reads these back in order and joins them with silence into one file. Scoring
 * splits both texts into normalized words and counts the edits between them. Failures to speak are
 * thrown as std::runtime_error, while scoring has no failure case.
 */
#include "FestivalSpeech.h"

#include <sndfile.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cctype>
#include <sstream>
#include <stdexcept>
#include "support/Peers.h"

namespace qv::test {

namespace {

// Letters, digits and apostrophes build a word and any other character ends it: "Don't stop!"
// gives "don't" and "stop". The cast to unsigned char is needed because isalnum and tolower are
// undefined for negative values other than EOF.
std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::string word;
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || c == '\'') {
      word.push_back(char(std::tolower(u)));
    } else if (!word.empty()) {
      out.push_back(std::move(word));
      // A moved-from string has an unspecified value, so it is cleared before the next word.
      word.clear();
    }
  }
  if (!word.empty()) out.push_back(word);
  return out;
}

}  // namespace

double speakSentences(const std::vector<std::string>& sentences, const std::string& wavPath, double pauseSeconds) {
  // One festival run speaks every sentence into a file of its own (the voice loads once).
  QTemporaryDir work;
  std::string script = "(voice_cmu_us_slt_arctic_hts)\n";
  for (std::size_t i = 0; i < sentences.size(); ++i) {
    std::string text;
    // Quotes and backslashes are left out because they would end or alter the Scheme string
    // literal the text is put in.
    for (char c : sentences[i])
      if (c != '"' && c != '\\') text.push_back(c);
    script += "(utt.save.wave (utt.synth (Utterance Text \"" + text + "\")) \"" +
              work.filePath(QString("s%1.wav").arg(i)).toStdString() + "\" 'riff)\n";
  }
  QFile f(work.filePath("speak.scm"));
  if (!f.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write the festival script");
  f.write(QByteArray::fromStdString(script));
  // Closing flushes the script to disk before festival opens it by name.
  f.close();
  if (auto missing = test::missingPeer("festival")) throw std::runtime_error(*missing);
  QProcess festival;
  festival.start("festival", {"-b", f.fileName()});
  if (!festival.waitForFinished(120000) || festival.exitCode() != 0)
    throw std::runtime_error("festival failed: " + festival.readAllStandardError().toStdString());

  std::vector<float> all;
  int rate = 0;
  for (std::size_t i = 0; i < sentences.size(); ++i) {
    const QString wav = work.filePath(QString("s%1.wav").arg(i));
    SF_INFO info{};
    SNDFILE* in = sf_open(wav.toStdString().c_str(), SFM_READ, &info);
    if (!in) throw std::runtime_error("festival wrote no WAV");
    // A rate of 0 means no file has been read yet. Samples are joined without resampling, so all
    // files must share one rate.
    if (info.channels != 1 || (rate && rate != info.samplerate)) {
      sf_close(in);
      throw std::runtime_error("festival wrote an unexpected format");
    }
    rate = info.samplerate;
    std::vector<float> samples(std::size_t(info.frames));
    sf_readf_float(in, samples.data(), info.frames);
    sf_close(in);
    all.insert(all.end(), samples.begin(), samples.end());
    // At 16000 Hz a pause of 1.5 s adds 24000 zero samples, after the last sentence too.
    all.insert(all.end(), std::size_t(pauseSeconds * rate), 0.0f);
  }
  // An empty sentence list ends here, which also keeps the division by the rate below from meeting
  // zero.
  if (!rate) throw std::runtime_error("nothing to speak");
  SF_INFO outInfo{};
  outInfo.samplerate = rate;
  outInfo.channels = 1;
  outInfo.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* out = sf_open(wavPath.c_str(), SFM_WRITE, &outInfo);
  if (!out) throw std::runtime_error("cannot write the speech WAV");
  sf_writef_float(out, all.data(), sf_count_t(all.size()));
  sf_close(out);
  return double(all.size()) / rate;
}

// Levenshtein distance over words, kept in two rows. For "vote in the poll" heard as "vote the
// pole", one word is missing and one differs: 2 / 4 = 0.5. Extra words count as well, so the rate
// can exceed 1.
double wordErrorRate(const std::string& reference, const std::string& hypothesis) {
  const auto ref = words(reference), hyp = words(hypothesis);
  // With no reference words the division is impossible: silence heard as silence scores 0,
  // anything else 1.
  if (ref.empty()) return hyp.empty() ? 0.0 : 1.0;
  std::vector<std::size_t> prev(hyp.size() + 1), cur(hyp.size() + 1);
  // Row zero: reaching j heard words from an empty reference takes j insertions.
  for (std::size_t j = 0; j <= hyp.size(); ++j) prev[j] = j;
  for (std::size_t i = 1; i <= ref.size(); ++i) {
    cur[0] = i;
    for (std::size_t j = 1; j <= hyp.size(); ++j)
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (ref[i - 1] == hyp[j - 1] ? 0 : 1)});
    // After the swap the finished row is in `prev`, which is why the result is read from there.
    std::swap(prev, cur);
  }
  return double(prev[hyp.size()]) / double(ref.size());
}

}  // namespace qv::test

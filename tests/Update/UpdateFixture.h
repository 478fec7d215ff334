#pragma once

// What the updater's tests share: a certificate authority and a signing key made with the openssl
// tool at test time, an https feed server on loopback that the test process trusts, archives
// written with libarchive, and an installed-looking prefix.

#include <archive.h>
#include <archive_entry.h>

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Shared/Foundation/Base64.h"
#include "support/Files.h"
#include "support/LoopbackHttpServer.h"
#include "support/TempDir.h"

namespace qv::test {

inline bool openssl(const QStringList& arguments) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start("openssl", arguments);
  if (!p.waitForFinished(120000)) return false;
  return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A CA, a server certificate it signed for 127.0.0.1 and localhost, and an Ed25519 key pair.
struct UpdateKeys {
  explicit UpdateKeys(const std::filesystem::path& dir) : dir_(dir) {
    auto f = [&](const char* name) { return QString::fromStdString((dir / name).string()); };
    writeFile(dir / "ext.cnf", "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
    ok = openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
                  f("ca.key"), "-out", f("ca.pem"), "-days", "2", "-subj", "/CN=Quorvella Test CA"}) &&
         openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", f("server.key"),
                  "-out", f("server.csr"), "-subj", "/CN=localhost"}) &&
         openssl({"x509", "-req", "-in", f("server.csr"), "-CA", f("ca.pem"), "-CAkey", f("ca.key"),
                  "-CAcreateserial", "-out", f("server.pem"), "-days", "2", "-extfile", f("ext.cnf")}) &&
         openssl({"genpkey", "-algorithm", "ed25519", "-out", f("sign.key")}) &&
         openssl({"pkey", "-in", f("sign.key"), "-pubout", "-outform", "DER", "-out", f("sign.pub.der")}) &&
         openssl({"genpkey", "-algorithm", "ed25519", "-out", f("other.key")});
    if (!ok) return;
    const std::string der = readFile(dir / "sign.pub.der");
    publicKey = der.size() >= 32 ? der.substr(der.size() - 32) : std::string();
    ca = QSslCertificate::fromPath(f("ca.pem")).value(0);
    QFile key(f("server.key"));
    key.open(QIODevice::ReadOnly);
    server.setLocalCertificate(QSslCertificate::fromPath(f("server.pem")).value(0));
    server.setPrivateKey(QSslKey(key.readAll(), QSsl::Ec));
    server.setPeerVerifyMode(QSslSocket::VerifyNone);
  }

  // This test process trusts the test CA from now on (clients made later verify against it).
  void trust() const {
    QSslConfiguration c = QSslConfiguration::defaultConfiguration();
    c.addCaCertificate(ca);
    QSslConfiguration::setDefaultConfiguration(c);
  }

  // The Base64 Ed25519 signature of `bytes`, by the update key or by a key of the attacker's.
  std::string sign(std::string_view bytes, bool other = false) const {
    const std::filesystem::path in = dir_ / "to-sign", out = dir_ / "signature";
    writeFile(in, bytes);
    std::filesystem::remove(out);
    openssl({"pkeyutl", "-sign", "-rawin", "-inkey", QString::fromStdString((dir_ / (other ? "other.key" : "sign.key")).string()),
             "-in", QString::fromStdString(in.string()), "-out", QString::fromStdString(out.string())});
    return base64Encode(readFile(out));
  }

  // The raw public key of the attacker's key (what a feed could name as "its own key").
  std::string otherPublicKey() const {
    const auto der = dir_ / "other.pub.der";
    openssl({"pkey", "-in", QString::fromStdString((dir_ / "other.key").string()), "-pubout", "-outform", "DER", "-out",
             QString::fromStdString(der.string())});
    const std::string bytes = readFile(der);
    return bytes.substr(bytes.size() - 32);
  }

  bool ok = false;
  std::string publicKey;  // 32 raw bytes
  QSslCertificate ca;
  QSslConfiguration server = QSslConfiguration::defaultConfiguration();

 private:
  std::filesystem::path dir_;
};

// One entry of a test archive.
struct Entry {
  std::string name;
  std::string content;  // file content, or the link target
  enum Kind { file, dir, symlink, hardlink } kind = file;
};

// A tar.gz with exactly these entries, in this order.
inline std::string makeArchive(const std::vector<Entry>& entries) {
  std::string out;
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  archive_write_open(
      a, &out, nullptr,
      [](archive*, void* data, const void* buffer, size_t length) -> la_ssize_t {
        static_cast<std::string*>(data)->append(static_cast<const char*>(buffer), length);
        return static_cast<la_ssize_t>(length);
      },
      nullptr);
  for (const Entry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    switch (e.kind) {
      case Entry::file:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0755);
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
        break;
      case Entry::dir:
        archive_entry_set_filetype(entry, AE_IFDIR);
        archive_entry_set_perm(entry, 0755);
        break;
      case Entry::symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_perm(entry, 0777);
        archive_entry_set_symlink(entry, e.content.c_str());
        break;
      case Entry::hardlink:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_hardlink(entry, e.content.c_str());
        break;
    }
    archive_write_header(a, entry);
    if (e.kind == Entry::file && !e.content.empty()) archive_write_data(a, e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

// The archive of a good update: the new program and its data.
inline std::string goodArchive() {
  return makeArchive({{"bin", "", Entry::dir},
                      {"bin/quorvella", "#!/bin/sh\necho new quorvella\n"},
                      {"bin/quorvella-update-install", "the new installer"},
                      {"share/quorvella/web/attendee/index.html", "<!doctype html>new"},
                      {"lib/libqv_x.so", "libqv_x.so.1", Entry::symlink}});
}

// A feed document for an archive at `url`.
inline std::string feedFor(const std::string& version, const std::string& url, std::size_t size,
                           const std::string& signature, const std::string& extra = "") {
  return "{\"version\":\"" + version + "\",\"build\":\"130\",\"displayVersion\":\"" + version + "\",\"url\":\"" + url +
         "\",\"size\":" + std::to_string(size) + ",\"ed25519\":\"" + signature + "\"" + extra + "}";
}

// An installed-looking copy under `root`: prefix/bin/quorvella and the real installer beside it.
inline std::filesystem::path makePrefix(const std::filesystem::path& root, const std::string& installer) {
  const std::filesystem::path prefix = root / "quorvella";
  writeFile(prefix / "bin" / "quorvella", "old quorvella");
  writeFile(prefix / "share" / "quorvella" / "old.txt", "old");
  std::filesystem::create_directories(prefix / "bin");
  std::filesystem::copy_file(installer, prefix / "bin" / "quorvella-update-install",
                             std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(prefix / "bin" / "quorvella-update-install", std::filesystem::perms::owner_all);
  return prefix;
}

}  // namespace qv::test

/*
 * Judges a certificate file and a key file in stages and returns what it found as a list. The
 * stages are: both paths set, both files read, mode of the key file, PEM parsing, match of the
 * pair, validity dates. Each parsing stage needs the result of the one before, so an error ends
 * the check at that stage. A warning about the key's mode does not end it and can stand in front
 * of a later finding. OpenSSL objects sit in unique_ptrs with the deleters below, so the early
 * returns free them too.
 */
#include "door/app/tls_check.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <ctime>
#include <memory>

#include "platform/read_file.h"

namespace door {
namespace {

// 1 << 20 is 1048576 bytes, the limit given to ReadSmallFile for each of the two files. A size up
// to it fits the int that BIO_new_mem_buf takes.
constexpr size_t kMaxPemBytes = 1 << 20;
constexpr int kWarnDays = 14;

HomeFinding Error(std::string text) { return {HomeFinding::kError, std::move(text), 0}; }

struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};

// Never a prompt on the terminal for a passphrase.
int NoPassphrase(char*, int, int, void*) { return 0; }

// The tm is in UTC, so near midnight the day can differ from the local date. A date such as
// 2031-05-09 takes ten characters and the terminating null, which fits text.
std::string Day(const ASN1_TIME* t) {
  std::tm tm{};
  if (ASN1_TIME_to_tm(t, &tm) != 1) return "?";
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &tm);
  return text;
}

}  // namespace

std::vector<HomeFinding> CheckWebTls(const std::string& cert, const std::string& key,
                                     const std::string& user) {
  if (cert.empty() && key.empty()) return {};
  if (cert.empty() || key.empty())
    return {
        Error("RADU.INI [web] cert and key go together: the web console does not start with "
              "one alone; set both for TLS, or neither")};
  std::vector<HomeFinding> found;
  platform::SmallFile files[2];
  const std::string* names[2] = {&cert, &key};
  const char* settings[2] = {"cert", "key"};
  for (int i = 0; i < 2; ++i) {
    files[i] = platform::ReadSmallFile(*names[i], kMaxPemBytes);
    // No return inside the loop: when both files are unreadable, the sysop gets both errors in one
    // run.
    if (!files[i].ok)
      found.push_back(Error("the web console's " + std::string(i == 0 ? "certificate " : "key ") +
                            *names[i] + " (RADU.INI [web] " + settings[i] + ") cannot be read by " +
                            user + " (" + platform::ErrorText(files[i].error) + "); give " + user +
                            " a copy it can read (mode 0600 for the key), " +
                            "e.g. from a certbot deploy hook, and name that"));
  }
  if (!found.empty()) return found;
  struct stat st {};
  // 077 covers the group and other bits: 0640 & 077 is 040 and warns, 0600 & 077 is 0 and does
  // not. If stat fails, only this warning is left out.
  if (::stat(key.c_str(), &st) == 0 && (st.st_mode & 077) != 0)
    found.push_back({HomeFinding::kWarning,
                     "the web console's key " + key + " can be read by other users than " + user +
                         ": chmod 0600 " + key,
                     0});
  // The BIO reads the bytes in place and makes no copy, so files must live longer than it.
  std::unique_ptr<BIO, BioFree> cert_bio(
      BIO_new_mem_buf(files[0].bytes.data(), static_cast<int>(files[0].bytes.size())));
  // Reads the first certificate in the file only. With a chain file, the pair and the dates are
  // judged for that one.
  std::unique_ptr<X509, X509Free> x509(
      PEM_read_bio_X509(cert_bio.get(), nullptr, NoPassphrase, nullptr));
  if (!x509) {
    found.push_back(
        Error("the web console's certificate " + cert +
              " holds no PEM certificate (\"-----BEGIN CERTIFICATE-----\"); name the "
              "certificate file in RADU.INI [web] cert (Let's Encrypt: fullchain.pem)"));
    return found;
  }
  std::unique_ptr<BIO, BioFree> key_bio(
      BIO_new_mem_buf(files[1].bytes.data(), static_cast<int>(files[1].bytes.size())));
  std::unique_ptr<EVP_PKEY, KeyFree> pkey(
      PEM_read_bio_PrivateKey(key_bio.get(), nullptr, NoPassphrase, nullptr));
  // NoPassphrase gives an empty passphrase, so an encrypted key normally ends here just like a
  // file without a key.
  if (!pkey) {
    found.push_back(Error("the web console's key " + key +
                          " holds no PEM private key that opens without a passphrase; name the "
                          "key file in RADU.INI [web] key (Let's Encrypt: privkey.pem)"));
    return found;
  }
  if (X509_check_private_key(x509.get(), pkey.get()) != 1) {
    found.push_back(Error("the web console's key " + key + " is not the key of the certificate " +
                          cert + "; name the two files of one certificate in RADU.INI [web]"));
    return found;
  }
  const ASN1_TIME* not_before = X509_get0_notBefore(x509.get());
  const ASN1_TIME* not_after = X509_get0_notAfter(x509.get());
  // The comparison returns 0 on error, not for equal times. With <= 0 a date that cannot be read
  // counts as expired, and the >= 0 below likewise counts it as not yet valid.
  if (X509_cmp_current_time(not_after) <= 0) {
    found.push_back(Error("the web console's certificate " + cert + " expired on " +
                          Day(not_after) +
                          "; renew it (certbot renew) and restart the web "
                          "console"));
  } else if (X509_cmp_current_time(not_before) >= 0) {
    found.push_back(Error("the web console's certificate " + cert + " is valid only from " +
                          Day(not_before) + "; check the machine's clock, or make a new one"));
  } else {
    // 14 * 24 * 3600 is 1209600 seconds. A certificate with ten days left ends before soon and
    // gets the warning, one with twenty days left gets the OK.
    const std::time_t soon = std::time(nullptr) + kWarnDays * 24 * 3600;
    std::time_t when = soon;
    if (X509_cmp_time(not_after, &when) <= 0) {
      found.push_back({HomeFinding::kWarning,
                       "the web console's certificate " + cert + " expires on " + Day(not_after) +
                           "; renew it soon (certbot renew) and restart the web console",
                       0});
    } else {
      found.push_back({HomeFinding::kOk,
                       "the web console's certificate " + cert + " and key " + key +
                           " are a pair, valid until " + Day(not_after),
                       0});
    }
  }
  return found;
}

}  // namespace door

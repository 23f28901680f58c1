// Key pair and request generation, checked with the openssl tool, and the
// private-key files kept in the hidden working folder.
#include <gtest/gtest.h>
#include <openssl/pem.h>

#include "CertStatus.h"
#include "KeyFileStore.h"
#include "RSAUtility.h"
#include "SecureFiles.h"
#include "support/TestFiles.h"
#include "support/ToolRunner.h"

namespace karv {
namespace {

using namespace karv::test;

TEST(CreateCsr, RequestKeyAndKeyFileCheckedByOpensslTool) {
  TempDir home;
  ScopedEnv env("HOME", home.path.string());
  RSAUtility u;
  std::string csr = "untouched", key = "untouched";
  EXPECT_EQ(u.createCSR("", 2048, csr, key), certstatus::kEmptyCommonName);
  EXPECT_EQ(u.createCSR("X12345-01", 0, csr, key), certstatus::kKeyGenerationFailed);
  EXPECT_EQ(csr, "untouched");
  EXPECT_FALSE(fs::exists(home / ".plix"));  // nothing generated, nothing kept

  ASSERT_EQ(u.createCSR("X12345-01", 2048, csr, key), certstatus::kOk);
  EXPECT_TRUE(key.starts_with("-----BEGIN PRIVATE KEY-----\n"));  // PKCS#8, not "RSA PRIVATE KEY"
  // Exactly one key file, "<17 digits>.p8", the same text, owner-only.
  const auto keys = KeyFileStore().keyFiles();
  ASSERT_TRUE(keys && keys->size() == 1u);
  EXPECT_EQ(entryCount(home / ".plix"), 1u);
  EXPECT_EQ(readWholeFile(keys->front()), key);
  EXPECT_EQ(modeOf(keys->front()), 0600u);
  EXPECT_EQ(modeOf(home / ".plix"), 0700u);

  writeText(home / "req.pem", csr);
  const auto req = runTool({"openssl", "req", "-in", home / "req.pem", "-verify", "-noout", "-text", "-subject"});
  EXPECT_EQ(req.exitCode, 0) << req.output;
  EXPECT_TRUE(
      containsAll(req.output, {"verify OK", "Version: 1 (0x0)", "Signature Algorithm: sha256WithRSAEncryption",
                               "Public-Key: (2048 bit)", "Exponent: 65537 (0x10001)", "subject=CN = X12345-01\n"}))
      << req.output;
  BioPtr bio(BIO_new_mem_buf(csr.data(), static_cast<int>(csr.size())));
  X509ReqPtr parsed(PEM_read_bio_X509_REQ(bio.get(), nullptr, nullptr, nullptr));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(X509_REQ_get_attr_count(parsed.get()), 0);
  // The key text belongs to the request.
  writeText(home / "key.pem", key);
  EXPECT_EQ(runTool({"openssl", "pkey", "-in", home / "key.pem", "-pubout"}).output,
            runTool({"openssl", "req", "-in", home / "req.pem", "-pubkey", "-noout"}).output);

  // A key that cannot be kept gives no request either.
  fs::remove_all(home / ".plix");
  writeText(home / ".plix", "a file where the folder should be");
  csr = key = "untouched";
  EXPECT_EQ(u.createCSR("X12345-01", 2048, csr, key), certstatus::kKeyFileNotSaved);
  EXPECT_EQ(csr + key, "untoucheduntouched");
}

TEST(KeyFiles, SameMillisecondKeysBothSurvive) {
  TempDir home;
  ScopedEnv tz("TZ", "CST-8");
  // 2025-12-31 16:00:00.999 UTC: the next millisecond carries into the next day.
  const auto fixed = std::chrono::system_clock::time_point(std::chrono::milliseconds(1767196800999LL));
  KeyFileStore store(home / ".plix", [fixed] { return fixed; });
  const auto first = store.saveNewKey("key one");
  const auto second = store.saveNewKey("key two");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, home / ".plix/20260101000000999.p8");
  EXPECT_EQ(*second, home / ".plix/20260101000001000.p8");
  EXPECT_EQ(readWholeFile(*first), "key one");
  // Only whole "<17 digits>.p8" names are key files; newest first.
  for (const char* name : {"2026010100000100.p8", "20260101000001000.p8.bak", "2026010100000100x.p8"})
    writeText(home / (std::string(".plix/") + name), "not a key file");
  EXPECT_EQ(store.keyFiles(), (std::vector<std::string>{*second, *first}));
  EXPECT_FALSE(KeyFileStore(home / "none", {}).keyFiles().has_value());
}

}  // namespace
}  // namespace karv

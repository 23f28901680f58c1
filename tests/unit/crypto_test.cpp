// The crypto primitives: encodings, the RSA and AES regimes of the
// parameters, key pair and request generation checked with the openssl tool,
// and the private-key files kept in the hidden working folder.
#include <gtest/gtest.h>

#include <climits>

#include "KarvBuildConfig.h"
#include "crypto/CertStatus.h"
#include "crypto/RSAUtility.h"
#include "support/TestFiles.h"
#include "support/ToolRunner.h"
#include "system/CommonUtility.h"
#include "system/KeyFileStore.h"
#include "system/SecureFiles.h"

namespace karv {
namespace {

using namespace karv::test;

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(Encodings, Base64AndHexKnownValues) {
  CommonUtility u;
  const std::uint8_t bytes[] = {0x0a, 0xff, 0};
  EXPECT_EQ(u.base64Encode(bytes + 2, 1), "AA==");
  EXPECT_EQ(u.hexEncode(bytes, 2), "0AFF");
  for (const char* text : {"abc", "ab", "a"}) EXPECT_EQ(u.base64Decode(u.base64Encode(text)), bytesOf(text));
  // Rejected: line breaks, blanks, foreign characters, bad length, "=" inside.
  for (const char* bad : {"YW\nJj", "YWJj\n", " YWJj", "YW Jj", "YWJ", "Y===", "YQ=a", "YW*j", "=YWJ", ""})
    EXPECT_FALSE(u.base64Decode(bad).has_value()) << bad;
}

TEST(RsaRegime, BlockLimitsAndRandomPadding) {
  RSAUtility rsa(build::kPublicKeyPem);
  EXPECT_EQ(rsa.encryptAndB64WithPublicKey(""), "");
  const std::string one = rsa.encryptAndB64WithPublicKey("a");
  EXPECT_EQ(one.size(), 344u);
  EXPECT_NE(one, rsa.encryptAndB64WithPublicKey("a"));  // PKCS#1 v1.5 padding is random
  EXPECT_EQ(rsa.encryptAndB64WithPublicKey(std::string(245, 'x')).size(), 344u);
  EXPECT_EQ(rsa.encryptAndB64WithPublicKey(std::string(246, 'x')), "");
  // 245 bytes counted in UTF-8: 81 three-byte characters plus two ASCII = 245.
  std::string han;
  for (int i = 0; i < 81; ++i) han += "憑";
  EXPECT_EQ(rsa.encryptAndB64WithPublicKey(han + "ab").size(), 344u);
  EXPECT_EQ(rsa.encryptAndB64WithPublicKey(han + "abc"), "");
}

TEST(RsaRegime, UnreadableKeyFails) {
  RSAUtility rsa("-----BEGIN PUBLIC KEY-----\nnot a key\n-----END PUBLIC KEY-----\n");
  EXPECT_EQ(rsa.encryptAndB64WithPublicKey("abc"), "");
  EXPECT_FALSE(rsa.decryptWithPublicKey(bytesOf(std::string(256, 'x'))).has_value());
}

TEST(AesRegime, SizesRoundTripAndBadPadding) {
  RSAUtility rsa;
  const std::string key = "0123456789abcdef";
  EXPECT_EQ(rsa.encryptAndB64WithAes(key, ""), "");
  EXPECT_EQ(rsa.encryptAndB64WithAes(key, std::string(16, 'a')).size(), 44u);  // a whole block of padding
  for (const std::string plain : {"a", "0123456789abcdef", "中文與 ASCII 混合的較長文字內容"}) {
    const auto sealed = CommonUtility().base64Decode(rsa.encryptAndB64WithAes(key, plain));
    ASSERT_TRUE(sealed);
    EXPECT_EQ(rsa.decryptWithAes(key, *sealed), bytesOf(plain));
    EXPECT_FALSE(rsa.decryptWithAes("fedcba9876543210", *sealed).has_value());  // wrong key: bad padding
  }
  for (const Bytes& bad : {Bytes(16, 0x41), Bytes{}}) EXPECT_FALSE(rsa.decryptWithAes(key, bad).has_value());
  EXPECT_FALSE(rsa.decryptWithAes("short", bytesOf("0123456789abcdef")).has_value());
}

// Known answers from the openssl tool: the development gateway opens what the
// client seals with the client's own code, so only an outside implementation
// catches a wrong mode, IV or padding on both sides at once.
class AgainstOpenssl : public ::testing::Test {
 protected:
  TempDir dir;
  const std::string privateKey = std::string(build::kDevPkiDir) + "/gateway-rsa.pem";
  RSAUtility rsa{readWholeFile(std::string(build::kDevPkiDir) + "/gateway-rsa-pub.pem").value_or("")};

  // Runs the tool from `in` (holding the input) to `out`; the output file's bytes.
  Bytes tool(const Bytes& input, std::vector<std::string> argv) {
    writeText(dir / "in", std::string(input.begin(), input.end()));
    argv.insert(argv.end(), {"-in", dir / "in", "-out", dir / "out"});
    const auto run = runTool(argv);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    return bytesOf(readWholeFile(dir / "out").value_or(""));
  }
};

TEST_F(AgainstOpenssl, AesIsCbcWithTheFixedIvAndPkcs7Padding) {
  const std::string key = "0123456789abcdef";
  const std::string hexKey = CommonUtility().hexEncode(bytesOf(key));
  const std::string hexIv = CommonUtility().hexEncode(bytesOf(RSAUtility::kAesIv));
  const std::vector<std::string> enc{"openssl", "enc", "-aes-128-cbc", "-K", hexKey, "-iv", hexIv};
  for (const std::string plain : {"a", "0123456789abcdef", "中文與 ASCII 混合，跨過幾個區塊的參數值"}) {
    const auto ours = CommonUtility().base64Decode(rsa.encryptAndB64WithAes(key, plain));
    ASSERT_TRUE(ours) << plain;
    const Bytes theirs = tool(bytesOf(plain), enc);
    EXPECT_EQ(*ours, theirs) << plain;  // CBC with a fixed IV is deterministic: the same bytes
    EXPECT_EQ(rsa.decryptWithAes(key, theirs), bytesOf(plain)) << plain;
  }
}

TEST_F(AgainstOpenssl, RsaIsPkcs1WithTheGatewayKeyBothWays) {
  // What the client seals, the private key opens with PKCS#1 v1.5 padding.
  const std::string value = "Passw0rd1";
  const auto sealed = CommonUtility().base64Decode(rsa.encryptAndB64WithPublicKey(value));
  ASSERT_TRUE(sealed);
  EXPECT_EQ(
      tool(*sealed, {"openssl", "pkeyutl", "-decrypt", "-pkeyopt", "rsa_padding_mode:pkcs1", "-inkey", privateKey}),
      bytesOf(value));
  // A reply is blocks made with the private key, 256 bytes each: the client
  // opens them one after the other. (The tool signs at most 64 bytes a block.)
  const std::string head = "<?xml version=\"1.0\" encoding=\"Big5\"?>", tail = "<Result><Code>0</Code></Result>";
  Bytes reply;
  for (const std::string& part : {head, tail}) {
    const Bytes block = tool(bytesOf(part), {"openssl", "pkeyutl", "-sign", "-inkey", privateKey});
    ASSERT_EQ(block.size(), 256u);
    reply.insert(reply.end(), block.begin(), block.end());
  }
  EXPECT_EQ(rsa.decryptWithPublicKey(reply), bytesOf(head + tail));
}

// Lengths whose results would not fit the int OpenSSL counts in are refused
// before a byte is read or a buffer made (the one byte here is all there is).
TEST(Encodings, LengthsPastIntAreRefusedUnread) {
  const std::uint8_t one = 1;
  RSAUtility rsa;
  Bytes out;
  int32_t n = 0;
  EXPECT_EQ(CommonUtility().base64Encode(&one, INT32_MAX), "");
  EXPECT_EQ(CommonUtility().base64Encode(&one, INT32_MAX / 4 * 3 + 1), "");
  for (const int32_t size : {INT32_MAX, INT32_MAX - 31}) {
    EXPECT_EQ(rsa.encryptWithAes("0123456789abcdef", &one, size, out, n), RSAUtility::kFailed) << size;
    EXPECT_EQ(rsa.decryptWithAes("0123456789abcdef", &one, size, out, n), RSAUtility::kFailed) << size;
  }
  EXPECT_EQ(n, 0);
}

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
  EXPECT_TRUE(key.starts_with("-----BEGIN PRIVATE KEY"));  // PKCS#8, not "RSA PRIVATE KEY"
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
  EXPECT_NE(req.output.find("Attributes:\n            (none)"), std::string::npos) << req.output;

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

// An IRC server of a test's own: Debian's ngircd on 127.0.0.1, its configuration in a temporary directory, a plain
// port and optionally a TLS one (a self-signed certificate for localhost made with openssl), optionally linked to a
// second server as a network of two. Killed and restarted on the same ports, as a network's server goes down.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Why an ngircd cannot be started here ("" when it can): no /usr/sbin/ngircd, or (for TLS) no openssl.
std::string NgircdUnavailable(bool tls = false);

// A port on 127.0.0.1 that nothing listens on just now: from the range in NATTER_TEST_IRC_PORTS ("16680-16719")
// when it is set, so that parallel runs on one machine keep to ports of their own, else one the kernel chooses.
// Ports already handed out by this process are not handed out again.
int FreeTestPort();

// A self-signed certificate and its key, for the host names and addresses given (as subjectAltName entries, e.g.
// "DNS:localhost", "IP:127.0.0.1"); false when openssl failed.
bool MakeSelfSignedCertificate(const std::string& certFile, const std::string& keyFile,
                               const std::vector<std::string>& altNames);

class Ngircd {
 public:
  // name is the server's IRC name (it must hold a dot); tls adds a TLS port with a certificate of its own.
  explicit Ngircd(std::string name = "irc.natter.test", bool tls = false);
  Ngircd(const Ngircd&) = delete;
  Ngircd& operator=(const Ngircd&) = delete;
  ~Ngircd(); // kills the server and removes its directory

  // Writes the configuration and starts the server; true once it has registered a client of its own.
  bool Start();
  // Kills it at once (SIGKILL), as a crash; its configuration stays for Restart.
  void Kill();
  // Ends it as a sysop would (SIGTERM), waiting for it.
  void Stop();
  // Starts it again on the same ports, after Kill or Stop; true once it answers.
  bool Restart();
  bool Running() const { return pid_ > 0; }

  int Port() const { return port_; }
  int TlsPort() const { return tlsPort_; }
  const std::string& Name() const { return name_; }
  const std::string& Dir() const { return dir_; }
  std::string CertFile() const { return dir_ + "/cert.pem"; } // also the CA a client trusts to check it
  std::string KeyFile() const { return dir_ + "/key.pem"; }
  pid_t Pid() const { return pid_; }
  std::string why; // what went wrong when a call returned false

  // Lines added to [Global] or as sections of their own (a [Server] block), before Start.
  std::string extraGlobal, extraSections;
  // The password every client must give (PASS), before Start; "" for none.
  std::string password;

 private:
  bool Answers(int timeoutMs);
  std::string name_, dir_;
  bool tls_;
  int port_ = 0, tlsPort_ = 0;
  pid_t pid_ = -1;
  friend bool LinkServers(Ngircd& active, Ngircd& passive);
};

// Configures the two (not yet started) servers to link, active connecting to passive, starts both and waits until
// each sees the other (LINKS); false with why set on either when they did not link in time.
bool LinkServers(Ngircd& active, Ngircd& passive);

// Whether the two running servers see each other now, asked on active's plain port, within timeoutMs.
bool ServersLinked(const Ngircd& active, const Ngircd& passive, int timeoutMs);

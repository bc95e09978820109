// The helper process of python/service_peers.py: daemons with running
// transfers set up by the transfer tests' fixtures. Its daemons' ports, and a
// line asked, a line answered.
#pragma once
#include <QProcess>
#include <QString>
#include <string>
#include <utility>

class ServicePeers {
 public:
  // script: the helper; binDir and sourceDir: the build's programs and the sources.
  ServicePeers(const char* script, const char* binDir, const char* sourceDir, const char* mode) {
    p_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p_.start(QStringLiteral("/usr/bin/python3"), {QString::fromLatin1(script), QString::fromLatin1(binDir),
                                                  QString::fromLatin1(sourceDir), QString::fromLatin1(mode)});
    const QList<QByteArray> words = ReadLine().split(' ');
    if (words.size() == 3 && words[0] == "ready") ports_ = {words[1].toInt(), words[2].toInt()};
  }
  ~ServicePeers() {
    p_.closeWriteChannel();
    if (!p_.waitForFinished(60000)) p_.kill();
  }
  bool Ready() const { return ports_.first > 0; }
  int Peer() const { return ports_.first; }
  int Local() const { return ports_.second; }
  std::string Ask(const std::string& line) {
    p_.write((line + "\n").c_str());
    return ReadLine().toStdString();
  }

 private:
  QByteArray ReadLine() {
    while (!p_.canReadLine() && p_.waitForReadyRead(120000)) {
    }
    return p_.readLine().trimmed();
  }
  QProcess p_;
  std::pair<int, int> ports_{0, 0};
};

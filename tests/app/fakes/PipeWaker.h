#pragma once

#include <QFile>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <stop_token>
#include <thread>
#include <unistd.h>

namespace hvtest {

/// Opens the write end of a pipe at `path` once `limit` has passed without the waker going, so that a reader
/// blocked on it wakes and the test fails instead of hanging.
class PipeWaker {
public:
    PipeWaker(QString path, std::chrono::milliseconds limit)
        : m_thread([this, path = std::move(path), limit](std::stop_token stop) {
              std::unique_lock lock(m_mutex);
              if (m_wake.wait_for(lock, stop, limit, [] { return false; }) || stop.stop_requested()) return;
              for (int attempt = 0; attempt < 50 && !stop.stop_requested(); ++attempt) {
                  const int fd =
                      ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                  if (fd >= 0) {
                      ::close(fd);
                      return;
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(100));
              }
          }) {}

private:
    std::mutex m_mutex;
    std::condition_variable_any m_wake;
    std::jthread m_thread;
};

} // namespace hvtest

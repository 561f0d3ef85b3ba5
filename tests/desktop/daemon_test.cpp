// The tray daemon's supervision, with a stand-in tray and real child
// processes for windows.
#include "desktop/daemon/daemon.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>

#include "base/log.hpp"
#include "testkit/fake_site.hpp"
#include "testkit/testkit.hpp"

namespace lanto::desktop {
namespace {

using namespace std::chrono_literals;

// Blocks in run() until quit(); the test drives show() through it.
class FakeTray : public Tray {
 public:
  void run(const Handlers& h) override {
    {
      std::lock_guard l(mu_);
      handlers_ = &h;
      running_ = true;
    }
    cv_.notify_all();
    h.ready();
    std::unique_lock l(mu_);
    cv_.wait(l, [this] { return quit_; });
    handlers_ = nullptr;
  }
  void quit() override {
    std::lock_guard l(mu_);
    quit_ = true;
    cv_.notify_all();
  }
  bool wait_running() {
    std::unique_lock l(mu_);
    return cv_.wait_for(l, 10s, [this] { return running_; });
  }
  void show() {
    std::lock_guard l(mu_);
    if (handlers_) handlers_->show();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  const Handlers* handlers_ = nullptr;
  bool running_ = false;
  bool quit_ = false;
};

// Windows are `sleep` processes; the test counts and ends them.
struct Windows {
  std::mutex mu;
  std::vector<ChildProcess*> started;
  int failures_left = 0;

  WindowLauncher launcher(const char* seconds = "30") {
    return [this, seconds](const std::string&) -> Result<std::unique_ptr<ChildProcess>> {
      std::lock_guard l(mu);
      if (failures_left > 0) {
        --failures_left;
        return ChildProcess::start("/nonexistent/lanto", {"ui"});
      }
      auto c = ChildProcess::start("/bin/sleep", {seconds}, ChildProcess::Output::inherit);
      if (c) started.push_back(c->get());
      return c;
    };
  }
  size_t count() {
    std::lock_guard l(mu);
    return started.size();
  }
  int failures() {
    std::lock_guard l(mu);
    return failures_left;
  }
  ChildProcess* last() {
    std::lock_guard l(mu);
    return started.back();
  }
};

// The service: a fake site answering the ping as this program does, until
// the test ends it with an error or the daemon stops it.
struct Service {
  struct State {
    std::promise<Error> end;
    std::shared_future<Error> ended = end.get_future().share();
    std::mutex mu;
    std::function<void()> quit;
    std::once_flag ended_once;

    // The first end counts; later ones find it ended.
    void end_once(Error e) {
      std::call_once(ended_once, [&] { end.set_value(std::move(e)); });
    }
  };
  std::shared_ptr<State> state = std::make_shared<State>();
  std::string base = "http://127.0.0.1:" + std::to_string(testkit::free_port());

  ~Service() { stop(Error("the service stopped")); }
  void stop(Error e) { state->end_once(std::move(e)); }
  void quit() {
    std::lock_guard l(state->mu);
    state->quit();
  }
  ServeFn fn() {
    return [st = state, port = base.substr(base.rfind(':') + 1)](const Context& stop,
                                                                 std::function<void()> q) {
      {
        std::lock_guard l(st->mu);
        st->quit = std::move(q);
      }
      http::Server srv([](http::Request&, http::Response& res) { res.body = "lanto"; });
      if (auto l = srv.listen("127.0.0.1:" + port); !l) return l.error();
      std::thread t([&srv] { (void)srv.serve(); });
      // Ends when the test says, or when the daemon stops it.
      auto stopped = stop.on_done([st] { st->end_once(Error("the service stopped")); });
      Error e = st->ended.get();
      srv.stop();
      t.join();
      return e;
    };
  }
};

DaemonParts parts(Windows& w) {
  DaemonParts p;
  p.launch = w.launcher();
  p.ping_gap = 20ms;
  return p;
}

TEST(Daemon, OneWindowAtATimeAndNoneAfterTheTrayQuits) {
  Windows windows;
  Service service;
  FakeTray tray;
  auto run = std::async(std::launch::async, [&] {
    return run_daemon(service.base, service.fn(), tray, parts(windows));
  });
  ASSERT_TRUE(tray.wait_running());
  // Opened once the service answers.
  ASSERT_TRUE(testkit::eventually([&] { return windows.count() == 1; }, 10s));
  tray.show();
  tray.show();
  EXPECT_EQ(windows.count(), 1u) << "a running window is not opened again";
  ChildProcess* first = windows.last();
  first->kill();
  first->wait();
  tray.show();
  ASSERT_EQ(windows.count(), 2u);
  EXPECT_FALSE(windows.last()->exited());

  // The window's "Выход" reaches the daemon through the service's quit hook.
  // The daemon returns only once its window has exited: a 30 s window that
  // was not killed would hold it.
  service.quit();
  ASSERT_EQ(run.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(run.get());
  // The service was stopped, and had ended by the time the daemon returned.
  ASSERT_EQ(service.state->ended.wait_for(0s), std::future_status::ready);
  EXPECT_EQ(service.state->ended.get().text(), "the service stopped");
}

TEST(Daemon, AFailingServiceEndsTheTrayWithItsError) {
  Windows windows;
  Service service;
  FakeTray tray;
  std::vector<std::string> lines;
  std::mutex mu;
  log::set_sink([&](log::Level, const std::string& line) {
    std::lock_guard l(mu);
    lines.push_back(line);
  });
  auto run = std::async(std::launch::async, [&] {
    return run_daemon(service.base, service.fn(), tray, parts(windows));
  });
  ASSERT_TRUE(tray.wait_running());
  service.stop(Error("listen tcp 0.0.0.0:9200: bind: address already in use"));
  ASSERT_EQ(run.wait_for(10s), std::future_status::ready);
  auto r = run.get();
  log::set_sink(nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "listen tcp 0.0.0.0:9200: bind: address already in use");
  bool logged = false;
  for (const auto& l : lines) logged |= l.find("msg=server err=\"listen tcp") != std::string::npos;
  EXPECT_TRUE(logged);
}

TEST(Daemon, AWindowThatFailsToStartIsTriedAgain) {
  Windows windows;
  windows.failures_left = 1;
  Service service;
  FakeTray tray;
  auto run = std::async(std::launch::async, [&] {
    return run_daemon(service.base, service.fn(), tray, parts(windows));
  });
  ASSERT_TRUE(tray.wait_running());
  // The first window fails to start; the tray keeps running.
  ASSERT_TRUE(testkit::eventually([&] { return windows.failures() == 0; }, 10s));
  EXPECT_EQ(windows.count(), 0u);
  tray.show();
  EXPECT_EQ(windows.count(), 1u);
  tray.quit();
  ASSERT_EQ(run.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(run.get());
}

TEST(Daemon, ARunningInstanceGetsAWindowAndNothingElse) {
  Windows windows;
  testkit::FakeSite other([](http::Request&, http::Response& res) { res.body = "lanto"; });
  FakeTray tray;
  bool served = false;
  ServeFn serve = [&](const Context&, std::function<void()>) {
    served = true;
    return Error("not expected");
  };
  DaemonParts p = parts(windows);
  p.launch = windows.launcher("0.2");
  auto r = run_daemon(other.url(), serve, tray, p);
  EXPECT_TRUE(r) << r.error().text();
  EXPECT_EQ(windows.count(), 1u);
  EXPECT_FALSE(served);

  // A site that answers something else is no instance of this program.
  testkit::FakeSite stranger([](http::Request&, http::Response& res) { res.body = "nginx"; });
  Windows more;
  DaemonParts q = parts(more);
  ServeFn fails = [](const Context&, std::function<void()>) {
    return Error("listen tcp: address already in use");
  };
  auto r2 = run_daemon(stranger.url(), fails, tray, q);
  ASSERT_FALSE(r2);
  EXPECT_EQ(r2.error().text(), "listen tcp: address already in use");
}

}  // namespace
}  // namespace lanto::desktop

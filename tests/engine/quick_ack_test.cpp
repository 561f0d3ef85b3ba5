// The quick acknowledger watches duplicates of the sockets it is given.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <boost/asio.hpp>

#include "engine/detail/quick_ack.hpp"

namespace lanto::engine {

namespace asio = boost::asio;
using asio::ip::tcp;

// A connected pair of loopback sockets.
class QuickAckerTest : public ::testing::Test {
 protected:
  QuickAckerTest()
      : listener_(io_, {asio::ip::address_v4::loopback(), 0}), client_(io_), server_(io_) {
    client_.connect(listener_.local_endpoint());
    server_ = listener_.accept();
  }
  asio::io_context io_;
  tcp::acceptor listener_;
  tcp::socket client_;
  tcp::socket server_;
};

TEST_F(QuickAckerTest, ForgettingASocketLetsItsConnectionClose) {
  QuickAcker acker;
  uint64_t token = acker.watch(client_.native_handle());
  ASSERT_NE(token, 0u);

  // Bytes flow through a watched socket as before, hurried or not, and a
  // hurry that ran out can start again.
  char got[4];
  for (int round = 0; round < 3; ++round) {
    if (round == 1) acker.hurry(std::chrono::milliseconds(5));
    if (round == 2) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));  // lets the hurry run out
      acker.hurry(std::chrono::seconds(5));
    }
    asio::write(server_, asio::buffer("ping", 4));
    asio::read(client_, asio::buffer(got, 4));
    EXPECT_EQ(std::string(got, 4), "ping") << "round " << round;
  }

  // Once forgotten and closed by its owner, the peer sees the end: no
  // duplicate keeps the connection open.
  acker.forget(token);
  client_.close();
  boost::system::error_code ec;
  size_t n = server_.read_some(asio::buffer(got, 4), ec);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(ec, asio::error::eof);

  EXPECT_EQ(acker.watch(-1), 0u);  // not a socket: nothing watched
  acker.forget(token);             // twice: nothing happens
}

TEST_F(QuickAckerTest, EndsWithSocketsStillWatchedInAHurry) {
  {
    QuickAcker acker;
    acker.hurry(std::chrono::seconds(5));
    EXPECT_NE(acker.watch(client_.native_handle()), 0u);
    EXPECT_NE(acker.watch(server_.native_handle()), 0u);
  }  // in a hurry: still joins its thread at once and closes its duplicates
  client_.close();
  char c;
  boost::system::error_code ec;
  EXPECT_EQ(server_.read_some(asio::buffer(&c, 1), ec), 0u);
  EXPECT_EQ(ec, asio::error::eof);
}

}  // namespace lanto::engine

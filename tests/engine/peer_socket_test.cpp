// Socket options on the torrent library's connections: Nagle off for given
// peers and listeners only, and the quick acknowledger's watch list.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <boost/asio.hpp>

#include "engine/peer_socket.hpp"
#include "engine/quick_ack.hpp"

namespace lanto::engine {

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

bool nodelay(tcp::socket& s) {
  int v = 0;
  socklen_t len = sizeof v;
  getsockopt(s.native_handle(), IPPROTO_TCP, TCP_NODELAY, &v, &len);
  return v != 0;
}

}  // namespace

TEST(PeerSocket, DisablesNagleOnTheConnectionToThatPeerOnly) {
  asio::io_context io;
  tcp::acceptor a(io, {asio::ip::address_v4::loopback(), 0});
  tcp::acceptor b(io, {asio::ip::address_v4::loopback(), 0});
  tcp::socket to_a(io), to_b(io);
  to_a.connect(a.local_endpoint());
  to_b.connect(b.local_endpoint());
  tcp::socket from_a = a.accept();
  ASSERT_FALSE(nodelay(to_a));

  EXPECT_EQ(disable_nagle_to(a.local_endpoint()), 1);
  EXPECT_TRUE(nodelay(to_a));
  EXPECT_FALSE(nodelay(to_b));
  EXPECT_FALSE(nodelay(from_a));  // its peer is to_a's ephemeral port, not a

  // Nobody there: nothing changes.
  EXPECT_EQ(disable_nagle_to({asio::ip::address_v4::loopback(), 1}), 0);
}

TEST(PeerSocket, ConnectionsAcceptedByAChangedListenerInheritIt) {
  asio::io_context io;
  tcp::acceptor listener(io, {asio::ip::address_v4::loopback(), 0});
  tcp::acceptor other(io, {asio::ip::address_v4::loopback(), 0});
  EXPECT_EQ(disable_nagle_on_listener(listener.local_endpoint()), 1);

  tcp::socket c1(io), c2(io);
  c1.connect(listener.local_endpoint());
  c2.connect(other.local_endpoint());
  tcp::socket in1 = listener.accept();
  tcp::socket in2 = other.accept();
  EXPECT_TRUE(nodelay(in1));
  EXPECT_FALSE(nodelay(in2));
  EXPECT_FALSE(nodelay(c1));  // the connecting side is not ours to change here
}

TEST(QuickAcker, WatchesEachConnectionOnceAndLetsClosedOnesGo) {
  asio::io_context io;
  tcp::acceptor listener(io, {asio::ip::address_v4::loopback(), 0});
  auto connect = [&] {
    auto c = std::make_unique<tcp::socket>(io);
    c->connect(listener.local_endpoint());
    return std::make_pair(std::move(c), std::make_unique<tcp::socket>(listener.accept()));
  };
  auto first = connect();
  {
    QuickAcker acker;
    EXPECT_GE(acker.watch_connected(), 2);  // both ends live in this process
    EXPECT_EQ(acker.watch_connected(), 0);

    // Bytes still flow both ways through watched sockets.
    asio::write(*first.first, asio::buffer("ping", 4));
    char got[4];
    asio::read(*first.second, asio::buffer(got, 4));
    EXPECT_EQ(std::string(got, 4), "ping");

    // A closed socket leaves by itself; its number may come back as a new one.
    first.first->close();
    first.second->close();
    auto second = connect();
    EXPECT_GE(acker.watch_connected(), 2);
  }  // ends, and joins its thread, with sockets still watched
}

}  // namespace lanto::engine

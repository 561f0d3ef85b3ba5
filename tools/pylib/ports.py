"""Network helpers shared by the Python tests, tools and benchmarks."""
import socket


def free_port(host="127.0.0.1"):
    """A TCP port that nothing listens on at `host` right now."""
    with socket.socket() as s:
        s.bind((host, 0))
        return s.getsockname()[1]

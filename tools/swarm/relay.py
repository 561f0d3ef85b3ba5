"""TCP relays that hold every chunk for a one-way delay before passing it on,
in both directions: latency for a local swarm, on kernels without netem.

Relay(listen_host, target_port, delay_s) listens on listen_host (a port of
its own) and forwards each connection to 127.0.0.1:target_port. Order and
bytes are kept; only time is added. Runs on its own thread's event loop."""
import asyncio
import threading
import time


async def _pipe(reader, writer, delay):
    """Copies reader to writer, each chunk delivered `delay` seconds after it
    arrived (arrivals keep their spacing: a stream is delayed, not slowed)."""
    queue = asyncio.Queue()

    async def deliver():
        while True:
            due, data = await queue.get()
            if data is None:
                break
            wait = due - time.monotonic()
            if wait > 0:
                await asyncio.sleep(wait)
            writer.write(data)
            await writer.drain()
        writer.close()

    task = asyncio.ensure_future(deliver())
    try:
        while True:
            data = await reader.read(65536)
            if not data:
                break
            queue.put_nowait((time.monotonic() + delay, data))
    except (ConnectionError, OSError):
        pass
    queue.put_nowait((0, None))
    try:
        await task
    except (ConnectionError, OSError):
        pass


class Relay:
    def __init__(self, listen_host, target_port, delay_s):
        self.delay = delay_s
        self.target_port = target_port
        self.loop = asyncio.new_event_loop()
        ready = threading.Event()
        self.port = None

        def run():
            asyncio.set_event_loop(self.loop)
            server = self.loop.run_until_complete(
                asyncio.start_server(self._serve, listen_host, 0))
            self.port = server.sockets[0].getsockname()[1]
            ready.set()
            self.loop.run_forever()

        self.thread = threading.Thread(target=run, daemon=True)
        self.thread.start()
        ready.wait()
        self.host = listen_host

    async def _serve(self, client_r, client_w):
        try:
            up_r, up_w = await asyncio.open_connection("127.0.0.1", self.target_port)
        except OSError:
            client_w.close()
            return
        await asyncio.gather(_pipe(client_r, up_w, self.delay), _pipe(up_r, client_w, self.delay))

    def stop(self):
        self.loop.call_soon_threadsafe(self.loop.stop)

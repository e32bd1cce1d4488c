#!/usr/bin/env python3
# A reverse proxy as nginx is without `proxy_set_header Host`: it listens on
# 127.0.0.1:LISTEN, passes every connection to 127.0.0.1:TARGET, and gives
# the requests the target's Host header, so that the browser's Origin (the
# proxy's address) is not the address the server is reached as.
# Usage: host_proxy.py LISTEN TARGET; prints "listening" once it listens.
import asyncio
import sys


async def pipe(reader, writer, rewrite):
    try:
        while True:
            data = await reader.read(65536)
            if not data:
                break
            writer.write(rewrite(data))
            await writer.drain()
    except (ConnectionError, asyncio.CancelledError):
        pass
    finally:
        writer.close()


async def main(listen, target):
    ours = ("Host: 127.0.0.1:%d\r\n" % listen).encode()
    theirs = ("Host: 127.0.0.1:%d\r\n" % target).encode()

    async def serve(client_r, client_w):
        server_r, server_w = await asyncio.open_connection("127.0.0.1", target)
        await asyncio.gather(pipe(client_r, server_w, lambda d: d.replace(ours, theirs)),
                             pipe(server_r, client_w, lambda d: d))

    server = await asyncio.start_server(serve, "127.0.0.1", listen)
    print("listening", flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main(int(sys.argv[1]), int(sys.argv[2])))

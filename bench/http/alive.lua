-- GET /alive on every request of every connection (keep-alive).
wrk.method = "GET"
wrk.path = "/alive"

-- One request on every turn of every connection (keep-alive): GET $WRK_PATH, or POST the
-- file $WRK_BODY_FILE there as JSON when it is set. At the end prints one line,
-- "LATENCY requests/s p50 p99 max errors" (latencies in µs), for bench/http/latency.sh.
wrk.path = os.getenv("WRK_PATH") or "/alive"
local body_file = os.getenv("WRK_BODY_FILE")
if body_file and body_file ~= "" then
  wrk.method = "POST"
  wrk.headers["Content-Type"] = "application/json"
  local file = assert(io.open(body_file, "rb"))
  wrk.body = file:read("*a")
  file:close()
else
  wrk.method = "GET"
end

function done(summary, latency, requests)
  local e = summary.errors
  local failed = e.connect + e.read + e.write + e.status + e.timeout
  io.write(string.format("LATENCY %.0f %d %d %d %d\n", summary.requests / (summary.duration / 1e6),
    latency:percentile(50), latency:percentile(99), latency.max, failed))
end

-- wrk load for the fleet test: GET /alive and three key routes in turn. A reply whose
-- envelope carries an error counts as bad, beside wrk's own count of non-2xx replies.
local requests
local threads = {}
local n = 0
bad = 0

-- Made in init, where wrk.format knows the Host header to send.
function init(args)
  requests = {
    wrk.format("GET", "/alive"),
    wrk.format("POST", "/sm3Hash", {["Content-Type"] = "application/json"}, '{"data":"YWJj"}'),
    wrk.format("POST", "/createMnemonic"),
    wrk.format("POST", "/deriveKeyPair", {["Content-Type"] = "application/json"},
      '{"mnemonic":"abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about","index":7}'),
  }
end

function setup(thread) table.insert(threads, thread) end

function request()
  n = n + 1
  return requests[n % #requests + 1]
end

function response(status, headers, body)
  if status == 200 and body ~= "ok" and not body:find('"err":""', 1, true) then bad = bad + 1 end
end

function done(summary, latency, requests)
  local total = 0
  for _, t in ipairs(threads) do total = total + t:get("bad") end
  io.write(string.format("bad envelopes: %d\n", total))
end

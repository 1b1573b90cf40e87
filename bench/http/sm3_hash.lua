-- POST /sm3Hash with 64 bytes of data, Base64 in JSON.
wrk.method = "POST"
wrk.path = "/sm3Hash"
wrk.headers["Content-Type"] = "application/json"
wrk.body = '{"data":"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0+Pw=="}'

// WebRTC is not used on loopback; the real package downloads a native build.
module.exports = {};

// The OpenAI client against the fake OpenAI server on 127.0.0.1:
//  1. 10,000 small chat-completion requests through the client over a kept-alive connection, beside
//     10,000 bare libcurl easy requests sending the same bytes on one reused handle, in five rounds
//     on a fresh server each; the figures are requests per second of both (one over the median
//     request time) and their ratio, each the median over the rounds.
//  2. The peak memory of a streamed chat reply of 10 MB and of 50 MB fed into a conversation, beside
//     the size of the text the reply assembles.
//  3. The time to feed one event line of 16 MB to a conversation in 16 KiB pieces, beside the peer
//     work of appending the same pieces to one string and parsing the line once; their ratio shows
//     whether a long line costs linear time (no transfer: the pieces are fed directly).
// Left out: TLS and name resolution (plain HTTP to a loopback address), and the network itself.
// The server runs in this process, so its work weighs on both sides of the first figure alike;
// the bare side does not parse the reply, the client does. The last line is JSON.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <curl/curl.h>

#include "BenchSupport.h"
#include "openai_client/OpenAIClient.h"
#include "support/FakeOpenAIServer.h"

namespace
{
constexpr int kRequests = 10000;
constexpr int kRounds = 5;
constexpr const char* kKey = "sk-bench-0123456789abcdef";
const char* kReply = R"({"id":"chatcmpl-1","object":"chat.completion","created":1700000000,"model":"gpt-4o-mini",)"
                     R"("choices":[{"index":0,"message":{"role":"assistant","content":"Hello there!"},)"
                     R"("finish_reason":"stop"}],"usage":{"prompt_tokens":9,"completion_tokens":3,"total_tokens":12}})";

size_t AppendTo(char* data, size_t size, size_t count, void* target)
{
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// The same request the client sends, on one easy handle kept for every request.
class BareRequests
{
public:
    BareRequests(const std::string& url, const std::string& body) : m_Body(body)
    {
        m_Handle = curl_easy_init();
        for (const char* line :
             {"Authorization: Bearer sk-bench-0123456789abcdef", "Content-Type: application/json", "Expect:"})
            m_Headers = curl_slist_append(m_Headers, line);
        curl_easy_setopt(m_Handle, CURLOPT_URL, url.c_str());
        curl_easy_setopt(m_Handle, CURLOPT_HTTPHEADER, m_Headers);
        curl_easy_setopt(m_Handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(m_Body.size()));
        curl_easy_setopt(m_Handle, CURLOPT_POSTFIELDS, m_Body.c_str());
        curl_easy_setopt(m_Handle, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(m_Handle, CURLOPT_WRITEFUNCTION, &AppendTo);
        curl_easy_setopt(m_Handle, CURLOPT_WRITEDATA, &m_Received);
    }
    ~BareRequests()
    {
        curl_easy_cleanup(m_Handle);
        curl_slist_free_all(m_Headers);
    }

    bool Send()
    {
        m_Received.clear();
        long status = 0;
        return curl_easy_perform(m_Handle) == CURLE_OK &&
               curl_easy_getinfo(m_Handle, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 200;
    }

private:
    std::string m_Body;
    std::string m_Received;
    CURL* m_Handle = nullptr;
    curl_slist* m_Headers = nullptr;
};

void ResetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct RoundFigures
{
    double clientRate = 0;
    double bareRate = 0;
    size_t connections = 0;
    int failures = 0;
};

struct StreamFigures
{
    double peakMb = 0;
    double textMb = 0;
};

// A reply of `bytes` bytes of event lines, each adding one word, fed into a conversation.
StreamFigures StreamReply(FakeOpenAIServer& server, aiclient::OpenAIClient& client, uint64_t bytes)
{
    const std::string line =
        "data: {\"id\":\"chatcmpl-1\",\"choices\":[{\"index\":0,\"delta\":{\"content\":\"word \"}}]}\n\n";
    FakeOpenAIServer::Reply reply;
    reply.headers = {{"Content-Type", "text/event-stream"}};
    auto left = std::make_shared<uint64_t>(bytes / line.size());
    reply.pieces = {"data: {\"choices\":[{\"index\":0,\"delta\":{\"role\":\"assistant\",\"content\":\"\"}}]}\n\n"};
    reply.generate = [left, line](std::string& piece) {
        for (int i = 0; i < 256 && *left > 0; ++i, --*left)
            piece += line;
        if (*left == 0)
            piece += "data: [DONE]\n\n";
        return *left > 0;
    };
    server.Route("POST", "/chat/completions", reply);

    aiclient::Conversation conversation;
    conversation.AddUserData("Talk.");
    const long baseline = bench::StatusKb("VmRSS");
    ResetPeakMemory();
    client.chat_completion.create("gpt-4o-mini", conversation,
                                  {.stream = [](std::string chunk, int64_t, aiclient::Conversation& target) {
                                      target.AppendStreamData(std::move(chunk));
                                      return true;
                                  }});
    StreamFigures figures;
    figures.peakMb = (bench::StatusKb("VmHWM") - baseline) / 1024.0;
    figures.textMb = conversation.GetLastResponse().size() / (1024.0 * 1024.0);
    return figures;
}

struct LongLineFigures
{
    double conversationSeconds = 0;
    double peerSeconds = 0;
};

LongLineFigures LongLine()
{
    const std::string text(16 * 1000 * 1000, 'w');
    const std::string line =
        "data: {\"choices\":[{\"index\":0,\"delta\":{\"role\":\"assistant\",\"content\":\"" + text + "\"}}]}\n\n";
    constexpr size_t kPiece = 16 * 1024;
    LongLineFigures figures;
    auto start = std::chrono::steady_clock::now();
    aiclient::Conversation conversation;
    for (size_t at = 0; at < line.size(); at += kPiece)
        conversation.AppendStreamData(line.substr(at, kPiece));
    figures.conversationSeconds = bench::SecondsSince(start);
    if (conversation.GetJSON().at("messages").back().at("content").get_ref<const std::string&>().size() != text.size())
        std::fprintf(stderr, "long line: the reply lost text\n");

    start = std::chrono::steady_clock::now();
    std::string joined;
    for (size_t at = 0; at < line.size(); at += kPiece)
        joined += line.substr(at, kPiece);
    const nlohmann::json parsed = nlohmann::json::parse(joined.substr(6, joined.size() - 8));
    figures.peerSeconds = bench::SecondsSince(start);
    if (parsed.is_null())
        std::fprintf(stderr, "long line: the peer parsed nothing\n");
    return figures;
}

// One round: a fresh server (so each side gets a fresh connection and server thread, wherever the
// system places it), the client and the bare handle alternating single requests so a busy machine
// weighs on both alike.
RoundFigures RunRound()
{
    FakeOpenAIServer server;
    server.Route("POST", "/chat/completions", FakeOpenAIServer::Json(kReply));
    aiclient::OpenAIClient client(server.Root());
    client.authorization.SetKey(kKey);
    aiclient::Conversation conversation;
    conversation.AddUserData("Say hello.");
    auto throughClient = [&] {
        const aiclient::Response response = client.chat_completion.create("gpt-4o-mini", conversation);
        return response.json_body.contains("choices");
    };

    // The bare side sends the very body the client wrote.
    throughClient();
    const std::string body = server.LastRequest().body;
    server.SetRecording(false);
    BareRequests bare(server.Root() + "/chat/completions", body);
    for (int i = 0; i < 100; ++i)
    {
        throughClient();
        bare.Send();
    }

    RoundFigures figures;
    std::vector<double> clientTimes;
    std::vector<double> bareTimes;
    for (int i = 0; i < kRequests / kRounds; ++i)
    {
        auto start = std::chrono::steady_clock::now();
        figures.failures += throughClient() ? 0 : 1;
        clientTimes.push_back(bench::SecondsSince(start));
        start = std::chrono::steady_clock::now();
        figures.failures += bare.Send() ? 0 : 1;
        bareTimes.push_back(bench::SecondsSince(start));
    }
    figures.clientRate = 1.0 / bench::Median(clientTimes);
    figures.bareRate = 1.0 / bench::Median(bareTimes);
    figures.connections = server.ConnectionCount();
    return figures;
}
} // namespace

int main()
{
    std::vector<double> clientRates;
    std::vector<double> bareRates;
    std::vector<double> ratios;
    size_t connections = 0;
    int failures = 0;
    for (int round = 0; round < kRounds; ++round)
    {
        const RoundFigures figures = RunRound();
        clientRates.push_back(figures.clientRate);
        bareRates.push_back(figures.bareRate);
        ratios.push_back(figures.clientRate / figures.bareRate);
        connections = std::max(connections, figures.connections);
        failures += figures.failures;
    }
    const double clientRate = bench::Median(clientRates);
    const double bareRate = bench::Median(bareRates);
    const double ratio = bench::Median(ratios);

    FakeOpenAIServer server;
    server.SetRecording(false);
    aiclient::OpenAIClient client(server.Root());
    client.authorization.SetKey(kKey);
    client.authorization.SetMaxTimeout(0);
    const StreamFigures small = StreamReply(server, client, 10ull * 1000 * 1000);
    const StreamFigures large = StreamReply(server, client, 50ull * 1000 * 1000);
    const LongLineFigures longLine = LongLine();

    std::printf("chat completions: client %.0f requests/s, bare libcurl %.0f requests/s (ratio %.3f), "
                "%zu server connections a round (one each), %d failures\n",
                clientRate, bareRate, ratio, connections, failures);
    std::printf("streamed reply: 10 MB peaked %.1f MB over the start for %.1f MB of text; "
                "50 MB peaked %.1f MB for %.1f MB of text\n",
                small.peakMb, small.textMb, large.peakMb, large.textMb);
    std::printf("one 16 MB line in 16 KiB pieces: conversation %.3f s, append and parse once %.3f s\n",
                longLine.conversationSeconds, longLine.peerSeconds);
    std::printf("{\"benchmark\": \"aiclient\", \"requests\": %d, \"client_requests_per_second\": %.0f, "
                "\"bare_libcurl_requests_per_second\": %.0f, \"ratio\": %.3f, \"connections_per_round\": %zu, "
                "\"failures\": %d, \"stream_10mb_peak_mb\": %.1f, \"stream_10mb_text_mb\": %.1f, "
                "\"stream_50mb_peak_mb\": %.1f, \"stream_50mb_text_mb\": %.1f, \"long_line_16mb_seconds\": %.3f, "
                "\"long_line_peer_seconds\": %.3f}\n",
                kRequests, clientRate, bareRate, ratio, connections, failures, small.peakMb, small.textMb, large.peakMb,
                large.textMb, longLine.conversationSeconds, longLine.peerSeconds);
    return failures == 0 ? 0 : 1;
}

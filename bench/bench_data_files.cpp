// The file road of the data nodes. Whole runs: the `vesk` binary runs a flow of TriggerFlow,
// LoadJsonFile / LoadYamlFile / LoadCsvFile and Success headless on a 50 MB JSON file, a 10 MB
// YAML file and a 50 MB CSV file, saving the node's outputs as every run does (into flow.json and
// the run's state.json), beside a program doing the same file work: data_file_peer with
// nlohmann-json, with yaml-cpp for YAML, and a Python script with its csv and json modules for
// CSV. Each pair runs in turn after one run each that brings flow.json to the state every later
// run starts from (holding the previous output); the medians of the paired rounds count, with the
// median of the rounds' ratios, in wall and in processor time; process start-up counts on both
// sides.
// Beside them, in one process, the node alone on the data in the page cache: LoadJsonFile beside a
// tree-less pass of nlohmann's SAX parser writing the same compact text (the outputs are checked
// equal), the two in turn, medians of the pairs; LoadCsvFile beside Python's csv module reading the
// same file timed inside Python (medians of each side's own passes). Left out there: the flow, the
// executor and the saves.
// Prints one JSON line last, with the load average.
#include "BenchSupport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/Logger.h"
#include "engine/BaseNodeType.h"
#include "engine/Flow.h"
#include "engine/NodeExecutionContext.h"
#include "engine/NodeRegistry.h"
#include "engine/SessionState.h"
#include "nodes/BuiltinNodes.h"

namespace fs = std::filesystem;

namespace
{
// A binary megabyte sets the size of the generated texts, while the printed figures divide by 1e6,
// so the default 50 makes a little over 52,428,800 bytes and is reported as 52.4 MB.
constexpr size_t kMegabyte = 1024 * 1024;

// Members already in byte order of their names, so a writer that keeps the order of the text
// gives what the node's compact form gives.
std::string JsonText(size_t bytes)
{
    std::string text = "[";
    // The size is tested before each record, so the text passes `bytes` by less than one record
    // plus the closing bracket and never ends inside a record. With 0 bytes asked for, the result
    // is "[]".
    for (long i = 0; text.size() < bytes; ++i)
    {
        if (i > 0)
            text += ',';
        // Record 1234 gets the price 234.25. A quarter is exact in binary, so the number comes
        // back from parsing and printing with the same digits, which the later comparison of the
        // two outputs relies on.
        text += "{\"id\":" + std::to_string(i) + ",\"name\":\"item " + std::to_string(i) +
                "\",\"ok\":true,\"price\":" + std::to_string(i % 1000) + ".25,\"tags\":[\"a\",\"b\"]}";
    }
    return text + "]";
}

// Each record mixes block keys, a flow list for the tags and a double-quoted string holding a
// colon, so that the parser has to handle more than plain scalars.
std::string YamlText(size_t bytes)
{
    std::string text;
    for (long i = 0; text.size() < bytes; ++i)
        text += "- id: " + std::to_string(i) + "\n  name: item " + std::to_string(i) +
                "\n  ok: true\n  price: " + std::to_string(i % 1000) +
                ".25\n  tags: [a, b]\n  note: \"quoted: " + std::to_string(i) + "\"\n";
    return text;
}

// The last column holds a comma and is therefore quoted: row 7 reads 7,item 7,7.25,"quoted, with
// comma" and parses to four fields, as the header has. Without the quotes it would split into
// five.
std::string CsvText(size_t bytes)
{
    std::string text = "id,name,price,comment\n";
    for (long i = 0; text.size() < bytes; ++i)
        text += std::to_string(i) + ",item " + std::to_string(i) + "," + std::to_string(i % 1000) +
                ".25,\"quoted, with comma\"\n";
    return text;
}

// The flow every whole run runs: TriggerFlow, the load node on `file`, Success.
void WriteFlow(const fs::path& directory, const std::string& type, const std::string& file)
{
    fs::create_directories(directory);
    // The braces decide the JSON kind: a list whose entries are all pairs starting with a string
    // becomes an object, any other list an array. Filename therefore needs its double braces,
    // since a single pair would become an array of two strings.
    nlohmann::json flow = {
        {"name", directory.filename().string()},
        {"nodes",
         {{{"id", 1}, {"type", "TriggerFlow"}, {"properties", nullptr}},
          {{"id", 2}, {"type", type}, {"properties", {{"Filename", file}}}},
          {{"id", 3}, {"type", "Success"}, {"properties", nullptr}}}},
        {"links",
         {{{"id", 1}, {"fromNode", 1}, {"fromPin", "exec_out_Trigger"}, {"toNode", 2}, {"toPin", "exec_in_In"}},
          {{"id", 2}, {"fromNode", 2}, {"fromPin", "exec_out_Out"}, {"toNode", 3}, {"toPin", "exec_in_In"}}}},
        {"executionHistory", nlohmann::json::array()}};
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before any process is started to read it.
    std::ofstream(directory / "flow.json") << flow.dump(4);
}

// Takes the flow directory and the cache directory. It turns the rows into compact JSON and stores
// that text twice, in a new record's state.json and in flow.json, each written to a temporary
// file, synced and renamed. The next run thus has to parse the previous output as well. The
// history keeps its last 99 entries plus the new one, at most 100.
const char* kPythonCsvRun = R"(import csv, json, os, sys, time
directory, cache = sys.argv[1], sys.argv[2]
def write(path, text):
    temporary = path + '.tmp'
    with open(temporary, 'w', encoding='utf-8') as f:
        f.write(text)
        f.flush()
        os.fsync(f.fileno())
    os.replace(temporary, path)
flow_path = os.path.join(directory, 'flow.json')
with open(flow_path, encoding='utf-8') as f:
    flow = json.load(f)
node = next(n for n in flow['nodes'] if n['id'] == 2)
with open(os.path.join(directory, node['properties']['Filename']), newline='', encoding='utf-8') as f:
    rows = list(csv.reader(f))
data = json.dumps({'headers': rows[0], 'rows': rows[1:]}, ensure_ascii=False, separators=(',', ':'))
del rows
stamp = time.strftime('%Y-%m-%dT%H:%M:%SZ', time.gmtime())
os.makedirs(os.path.join(cache, 'logs'), exist_ok=True)
with open(os.path.join(cache, 'logs', 'base.log'), 'a') as f:
    f.write(stamp + ' [info] Running flow csv\n')
with open(os.path.join(cache, 'logs', 'csv.log'), 'a') as f:
    f.write(stamp + ' [info] Flow finished\n')
state = {'flowName': flow['name'], 'timestamp': stamp,
         'executionLog': [{'nodeId': i, 'success': True, 'duration': 1e-5, 'timestamp': stamp} for i in (1, 2, 3)],
         'state': {'_flow_result': 'success', 'node_2_Data': data, 'node_2_Success': 'true'}}
record = os.path.join(directory, 'records', '%d_%d' % (time.time(), os.getpid()))
os.makedirs(record)
write(os.path.join(record, 'state.json'), json.dumps(state, indent=4, ensure_ascii=False, sort_keys=True))
node['properties']['Data'] = data
node['properties']['Success'] = 'true'
flow['executionHistory'] = (flow.get('executionHistory') or [])[-99:] + [{'timestamp': stamp,
    'triggerType': 'TriggerFlow', 'triggerNodeId': 1, 'success': True, 'nodeCount': 3, 'errorMessage': ''}]
write(flow_path, json.dumps(flow, indent=4, ensure_ascii=False, sort_keys=True))
print(json.dumps({'success': True, 'statusCode': 0, 'flowName': flow['name']}))
)";

// Times three reads inside Python, so that starting the interpreter is not counted, and prints the
// middle one of the sorted times as its only output, which PythonSeconds scans.
const char* kPythonCsvRead = R"(import csv, sys, time
times = []
for _ in range(3):
    start = time.perf_counter()
    with open(sys.argv[1], newline='', encoding='utf-8') as f:
        rows = list(csv.reader(f))
    times.append(time.perf_counter() - start)
print(sorted(times)[1])
)";

// The same rounds measured by two clocks: elapsed time, and processor time, which leaves out
// waiting for the disk.
struct Pair
{
    bench::Paired wall, cpu;
};

// A warm-up run each, then `rounds` in turn, paired.
Pair WholeRuns(const std::vector<std::string>& run, const std::vector<std::string>& peer, int rounds)
{
    Pair pair;
    // The bound is inclusive because round 0 is the warm-up: with `rounds` at 3 each side runs
    // four times and three pairs are kept.
    for (int round = 0; round <= rounds; ++round)
    {
        const bench::ProcessTimes r = bench::RunProcess(run);
        const bench::ProcessTimes p = bench::RunProcess(peer);
        if (!r.ok || !p.ok)
        {
            // Names the side that failed, or the subject if both did. A failed run ends the
            // benchmark, so its short time can't slip into the medians.
            std::fprintf(stderr, "a whole run failed: %s\n", (r.ok ? peer : run)[0].c_str());
            std::exit(1);
        }
        if (round == 0)
            continue;
        // The subject goes first and the peer second in both calls. Swapping them would exchange
        // the two sides in every printed figure.
        pair.wall.Add(r.wallSeconds, p.wallSeconds);
        pair.cpu.Add(r.cpuSeconds, p.cpuSeconds);
    }
    return pair;
}

// Writes compact JSON straight from nlohmann's SAX events: the tree-less peer of LoadJsonFile.
class CompactWriter : public nlohmann::json_sax<nlohmann::json>
{
public:
    // Keeps a reference and only appends, so the string must outlive the writer and be emptied by
    // the caller before each pass.
    explicit CompactWriter(std::string& out) : m_Out(out) {}

    bool null() override { return Scalar("null"); }
    bool boolean(bool value) override { return Scalar(value ? "true" : "false"); }
    bool number_integer(number_integer_t value) override { return Scalar(std::to_string(value)); }
    bool number_unsigned(number_unsigned_t value) override { return Scalar(std::to_string(value)); }
    // Prints the shortest digits that read back as the same double, through a function of the
    // library's internal namespace, which an update of the library may change. It writes no
    // terminator, so the length comes from the returned end pointer. JSON text has no infinity or
    // NaN, which the function can't take.
    bool number_float(number_float_t value, const string_t&) override
    {
        char digits[64];
        char* end = nlohmann::detail::to_chars(digits, digits + sizeof(digits), value);
        return Scalar(std::string_view(digits, static_cast<size_t>(end - digits)));
    }
    bool string(string_t& value) override
    {
        Separate();
        Quote(value);
        return true;
    }
    // Returning false stops the parse. JSON text has no binary values, so this override is there
    // only because the interface demands it.
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return Open('{'); }
    bool key(string_t& value) override
    {
        Separate();
        Quote(value);
        m_Out += ':';
        m_First = true; // the value follows the colon with no comma
        return true;
    }
    bool end_object() override { return Close('}'); }
    bool start_array(std::size_t) override { return Open('['); }
    bool end_array() override { return Close(']'); }
    // The false becomes the result of sax_parse, so malformed input counts as a failed pass and
    // ends the program in Seconds.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    void Separate()
    {
        if (!m_First)
            m_Out += ',';
        m_First = false;
    }
    bool Scalar(std::string_view text)
    {
        Separate();
        m_Out += text;
        return true;
    }
    // The bracket is itself an element of its parent, so the parent's comma comes first; only then
    // does the flag start afresh for the contents.
    bool Open(char bracket)
    {
        Separate();
        m_Out += bracket;
        m_First = true;
        return true;
    }
    bool Close(char bracket)
    {
        m_Out += bracket;
        // The closed container was an element of its parent, so whatever follows in the parent
        // needs a comma, even if the container was empty.
        m_First = false;
        return true;
    }
    void Quote(const std::string& text)
    {
        m_Out += '"';
        for (char c : text)
        {
            if (c == '"' || c == '\\')
            {
                m_Out += '\\';
                m_Out += c;
            }
            else if (static_cast<unsigned char>(c) < 0x20)
            {
                char escaped[8];
                std::snprintf(escaped, sizeof(escaped), "\\u%04x", static_cast<unsigned char>(c));
                m_Out += escaped;
            }
            else
                m_Out += c;
        }
        m_Out += '"';
    }

    std::string& m_Out;
    // True while the next item needs no comma. One flag serves any depth, since closing a
    // container always leaves its parent with at least one element. In {"id":1,"ok":true} it is
    // true after the brace and after each colon, and false after the 1, which puts the comma
    // before "ok".
    bool m_First = true;
};

// Executes a single node directly through its handler, with just enough flow and state around it.
// The one directory stands for the flow's own, the flows' and the cache directory alike.
struct NodeRunner
{
    NodeRunner(NodeRegistry& registry, const fs::path& directory) : m_Registry(registry), m_Dir(directory.string())
    {
        m_Flow.name = "bench";
        m_Flow.directory = m_Dir;
    }

    // Must come before Run, which takes the first node of a list that starts out empty. It
    // replaces the node but leaves m_State as it was, so outputs of an earlier node type stay
    // there until overwritten.
    void Prepare(const std::string& type, const std::string& pin, const std::string& value)
    {
        FlowNode node;
        node.id = 1;
        node.type = type;
        node.properties[pin] = value;
        m_Flow.nodes.assign(1, node);
        m_Type = type;
    }

    bool Run()
    {
        NodeExecutionContext context;
        context.node = &m_Flow.nodes[0];
        context.flow = &m_Flow;
        context.sessionState = &m_State;
        context.flowsDir = &m_Dir;
        context.cacheDir = &m_Dir;
        context.error = &m_Error;
        // The handler is looked up on each pass and used without a check, so the type must be in
        // the registry, which main fills before the first Run.
        return m_Registry.ResolveExecutionHandler(m_Type)->Execute(context);
    }

    NodeRegistry& m_Registry;
    std::string m_Dir;
    Flow m_Flow;
    SessionState m_State;
    std::string m_Error;
    std::string m_Type;
};

// Returns the wall time of one pass. A pass that reports failure ends the program, so callers
// never need to check the result.
double Seconds(const std::function<bool()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    if (!work())
    {
        std::fprintf(stderr, "an in-process pass failed\n");
        std::exit(1);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Each side's passes in turn, `repeats` pairs.
bench::Paired PairedSeconds(int repeats, const std::function<bool()>& subject, const std::function<bool()>& peer)
{
    bench::Paired paired;
    for (int repeat = 0; repeat < repeats; ++repeat)
    {
        // The subject's time is taken in a statement of its own because C++ leaves the order of
        // evaluating arguments open; with both calls inside Add the peer could run first.
        const double first = Seconds(subject);
        paired.Add(first, Seconds(peer));
    }
    return paired;
}

// Returns the number the script prints, or 0 if it can't be started or prints none. The caller
// reads 0 as "no figure" and guards its divisions with it.
double PythonSeconds(const fs::path& script, const std::string& arguments)
{
    double seconds = 0.0;
    const std::string command = "python3 " + script.string() + " " + arguments;
    if (FILE* pipe = ::popen(command.c_str(), "r"))
    {
        if (std::fscanf(pipe, "%lf", &seconds) != 1)
            seconds = 0.0;
        ::pclose(pipe);
    }
    return seconds;
}
} // namespace

int main(int argc, char** argv)
{
    Logger::Instance().SetConsoleOutputForTesting(false);
    // Text that is no number gives 0 from atoi and is raised to 1, so there is at least one
    // measured pair for the medians.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const double megabytes = argc > 2 ? std::atof(argv[2]) : 50.0; // smaller for a quick look
    // Found through the running executable, so the programs beside it are reached whatever the
    // working directory is.
    const fs::path bin = fs::canonical("/proc/self/exe").parent_path();
    // The process id keeps two benchmarks running at once out of each other's files.
    const fs::path dir = fs::temp_directory_path() / ("vesk-bench-data-" + std::to_string(::getpid()));
    fs::create_directories(dir / "cache");
    const std::string program = bench::PrivateProgram((bin / "vesk").string(), dir.string());
    if (program.empty())
    {
        std::fprintf(stderr, "could not set up the program in %s\n", dir.c_str());
        return 1;
    }
    const double loadBefore = bench::LoadAverage();

    const std::string json = JsonText(static_cast<size_t>(megabytes * kMegabyte));
    // A fifth of the size of the other two, so the default 50 gives the 10 MB of YAML and a
    // smaller argument shrinks all three alike.
    const std::string yaml = YamlText(static_cast<size_t>(megabytes / 5 * kMegabyte));
    const std::string csv = CsvText(static_cast<size_t>(megabytes * kMegabyte));
    struct Case
    {
        const char* name;
        const char* type;
        const char* file;
        // A reference, so the large texts aren't copied into the table; the three strings above
        // must outlive it.
        const std::string& text;
        Pair pair;
    };
    Case cases[] = {{"json", "LoadJsonFile", "big.json", json, {}},
                    {"yaml", "LoadYamlFile", "big.yaml", yaml, {}},
                    {"csv", "LoadCsvFile", "big.csv", csv, {}}};
    const fs::path runScript = dir / "csv_run.py";
    std::ofstream(runScript) << kPythonCsvRun;
    for (Case& c : cases)
    {
        const fs::path flows = dir / "flows";
        const fs::path own = flows / c.name;
        // The peer has its own copy of flow and data outside the flows directory, because each
        // side rewrites its flow.json and must find its own previous output there.
        const fs::path peer = dir / "peer" / c.name;
        WriteFlow(own, c.type, c.file);
        WriteFlow(peer, c.type, c.file);
        std::ofstream(own / c.file, std::ios::binary) << c.text;
        std::ofstream(peer / c.file, std::ios::binary) << c.text;
        const std::vector<std::string> run = {program,
                                              "--output",
                                              "json",
                                              "--log-level",
                                              "error",
                                              "--cache-dir",
                                              (dir / "cache").string(),
                                              "--flows-dir",
                                              flows.string(),
                                              "--run-flow",
                                              c.name};
        const std::vector<std::string> peerRun =
            std::string(c.name) == "csv"
                ? std::vector<std::string>{"python3", runScript.string(), peer.string(), (dir / "cache").string()}
                : std::vector<std::string>{(bin / "data_file_peer").string(), c.name, peer.string(),
                                           (dir / "cache").string()};
        c.pair = WholeRuns(run, peerRun, rounds);
        std::printf("%s %.1f MB whole run, medians of %d pairs: %s %.2f s wall, %.2f s cpu; peer %.2f s wall, "
                    "%.2f s cpu; ratio %.2f wall, %.2f cpu\n",
                    c.name, static_cast<double>(c.text.size()) / 1e6, rounds, c.type, c.pair.wall.Subject(),
                    c.pair.cpu.Subject(), c.pair.wall.Peer(), c.pair.cpu.Peer(), c.pair.wall.Ratio(),
                    c.pair.cpu.Ratio());
        // Every run leaves a record holding the whole output, so they are deleted before the next
        // format adds its own.
        fs::remove_all(own / "records");
        fs::remove_all(peer / "records");
    }

    // The nodes alone, in this process.
    NodeRegistry registry;
    registry.Initialize(BuiltinNodeTable());
    const fs::path inProcess = dir / "in-process";
    fs::create_directories(inProcess);
    std::ofstream(inProcess / "big.json", std::ios::binary) << json;
    std::ofstream(inProcess / "big.csv", std::ios::binary) << csv;
    NodeRunner runner(registry, inProcess);
    runner.Prepare("LoadJsonFile", "Filename", "big.json");
    std::string saxOutput;
    const bench::Paired jsonPasses = PairedSeconds(
        3, [&] { return runner.Run(); },
        [&] {
            std::ifstream in(inProcess / "big.json", std::ios::binary);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // The writer appends, so without this the second pass would double the text and the
            // comparison below would fail. The input is already compact, so its size is also the
            // output's, and the reserve spares reallocations.
            saxOutput.clear();
            saxOutput.reserve(text.size());
            CompactWriter writer(saxOutput);
            return nlohmann::json::sax_parse(text, &writer);
        });
    // Read before the CSV passes, because both node types run as node 1 and share this state. The
    // peer's text is likewise that of its last pass.
    const std::string nodeOutput = runner.m_State.GetString("node_1_Data", "");
    const double nodeJson = jsonPasses.Subject();
    const double saxJson = jsonPasses.Peer();
    // A difference is only reported on stderr; the figures are still printed and the exit code
    // stays 0.
    if (!nodeOutput.empty() && nodeOutput != saxOutput)
        std::fprintf(stderr, "the SAX peer wrote other text than the node\n");
    runner.Prepare("LoadCsvFile", "Filename", "big.csv");
    std::vector<double> csvPasses;
    for (int repeat = 0; repeat < 3; ++repeat)
        csvPasses.push_back(Seconds([&] { return runner.Run(); }));
    const double nodeCsv = bench::Median(csvPasses);
    const fs::path readScript = dir / "read_csv.py";
    std::ofstream(readScript) << kPythonCsvRead;
    const double pythonCsv = PythonSeconds(readScript, (inProcess / "big.csv").string());
    // Has to wait until the Python read above is done, as that uses the CSV file and the script in
    // this directory.
    fs::remove_all(dir);
    const double load = (loadBefore + bench::LoadAverage()) / 2;

    const double jsonMb = static_cast<double>(json.size()) / 1e6;
    const double csvMb = static_cast<double>(csv.size()) / 1e6;
    std::printf("in process: LoadJsonFile %.1f MB/s, nlohmann SAX to compact %.1f MB/s (%.2fx its time); "
                "LoadCsvFile %.1f MB/s, Python csv %.1f MB/s; load average %.2f\n",
                jsonMb / nodeJson, jsonMb / saxJson, jsonPasses.Ratio(), csvMb / nodeCsv,
                pythonCsv > 0 ? csvMb / pythonCsv : 0.0, load);
    // The object stays open here. Each fragment added below starts with a comma, and the final
    // printf supplies the remaining members and the closing brace.
    std::string figures = "{\"benchmark\": \"data_files\"";
    for (const Case& c : cases)
    {
        char text[400];
        std::snprintf(text, sizeof(text),
                      ", \"%s_mb\": %.1f, \"%s_run_s\": %.3f, \"%s_peer_s\": %.3f, \"%s_wall_ratio\": %.3f, "
                      "\"%s_cpu_ratio\": %.3f",
                      c.name, static_cast<double>(c.text.size()) / 1e6, c.name, c.pair.wall.Subject(), c.name,
                      c.pair.wall.Peer(), c.name, c.pair.wall.Ratio(), c.name, c.pair.cpu.Ratio());
        figures += text;
    }
    // The two comparisons point opposite ways. node_json_over_sax compares times, so lower favours
    // the node, while node_csv_over_python_speed divides Python's time by the node's: 2.0 s
    // against 0.5 s gives 4, and higher favours the node. If Python gave no time, its two figures
    // are 0.
    std::printf("%s, \"node_json_mb_s\": %.1f, \"sax_json_mb_s\": %.1f, \"node_json_over_sax\": %.3f, "
                "\"node_csv_mb_s\": %.1f, \"python_csv_mb_s\": %.1f, \"node_csv_over_python_speed\": %.3f, "
                "\"load_average\": %.2f}\n",
                figures.c_str(), jsonMb / nodeJson, jsonMb / saxJson, jsonPasses.Ratio(), csvMb / nodeCsv,
                pythonCsv > 0 ? csvMb / pythonCsv : 0.0, pythonCsv > 0 ? pythonCsv / nodeCsv : 0.0, load);
    return 0;
}

"use client";

// The storage connection test for developers: one button runs four checks
// against the blob service under a placeholder address and lists what
// happened. No page links here.
import { useRef, useState } from "react";
import { STORAGE_CONFIG } from "@/lib/appConfig";
import { failureText } from "@/services/backend-api";
import {
  NativeAzureBlobLogger,
  createNativeAzureBlobService,
  type ContainerRecord,
} from "@/services/native-azure-blob-service";

// Belongs to no real user; the SAS information is asked for under it.
const STORAGE_TEST_EMAIL = "storage-test@example.invalid";

const MARKERS = { success: "✅", error: "❌", info: "🔵" } as const;
type LineKind = keyof typeof MARKERS;

// The colour follows the finished line's text, not its kind.
function lineColour(line: string): string {
  if (line.includes("❌")) return "text-red-600";
  if (line.includes("✅")) return "text-green-600";
  return "text-gray-700";
}

export default function TestAzurePage() {
  const [testLog, setTestLog] = useState<string[]>([]);
  const [isRunning, setIsRunning] = useState(false);
  const [foundContainers, setFoundContainers] = useState<ContainerRecord[]>([]);
  // A second press before the button has re-rendered disabled does nothing.
  const running = useRef(false);

  async function runTests() {
    if (running.current) return;
    running.current = true;
    setIsRunning(true);
    setTestLog([]);
    setFoundContainers([]);
    const add = (message: string, kind: LineKind = "info") =>
      setTestLog((lines) => [...lines, `${MARKERS[kind]} ${message}`]);
    try {
      add("Starting Azure Blob Storage Connection Test...");
      add("Creating service instance...");
      const service = createNativeAzureBlobService(STORAGE_TEST_EMAIL);
      add("Service created successfully", "success");

      add("Test 1: Testing connection...");
      const connection = service.testConnection();
      if (!connection.success) {
        add(`Connection failed: ${connection.message}`, "error");
        return;
      }
      add(`Connection successful! Found ${connection.containerCount} containers`, "success");

      add("Test 2: Listing containers...");
      const containers = service.listContainers();
      setFoundContainers(containers);
      add(`Found ${containers.length} containers`, "success");

      if (containers.length > 0) {
        const first = containers[0].name;
        add(`Test 3: Listing blobs in "${first}"...`);
        const blobs = await service.listBlobsDetailed(first);
        add(`Found ${blobs.length} blobs in ${first}`, "success");
        add("Test 4: Getting container properties...");
        await service.getContainerProperties(first);
        add("Container properties retrieved successfully", "success");
      }

      add("All tests completed successfully! 🎉", "success");
      add("No cross-origin issues: every request went through the native host", "success");
    } catch (error) {
      add(`Test failed: ${failureText(error)}`, "error");
      NativeAzureBlobLogger.error("Test error:", failureText(error));
    } finally {
      running.current = false;
      setIsRunning(false);
    }
  }

  const account = STORAGE_CONFIG.ACCOUNT_NAME;
  const containerNames = STORAGE_CONFIG.CONTAINERS;

  return (
    <main className="min-h-screen bg-gray-50 px-6 py-10 text-gray-900">
      <div className="mx-auto flex max-w-3xl flex-col gap-6">
        <div>
          <h1 className="text-3xl">Azure Blob Storage Test</h1>
          <p className="mt-2 text-gray-600">
            Every operation runs through the native host, so no cross-origin (CORS) restrictions apply.
          </p>
        </div>

        <button
          type="button"
          onClick={runTests}
          disabled={isRunning}
          className={`self-start rounded-lg px-6 py-3 text-white ${
            isRunning ? "cursor-not-allowed bg-gray-400" : "bg-blue-600 hover:bg-blue-700"
          }`}
        >
          {isRunning ? "Running Tests..." : "Run Connection Tests"}
        </button>

        {testLog.length > 0 && (
          <section className="rounded-lg bg-white p-6 shadow" data-testid="test-results">
            <h2 className="mb-3 text-xl">Test Results</h2>
            {/* On this white card the success lines take a deeper green, readable beside the others. */}
            <ul className="space-y-1 font-mono text-sm [&>.text-green-600]:text-green-700">
              {testLog.map((line, index) => (
                <li key={index} className={lineColour(line)}>
                  {line}
                </li>
              ))}
            </ul>
          </section>
        )}

        {foundContainers.length > 0 && (
          <section className="rounded-lg bg-white p-6 shadow" data-testid="found-containers">
            <h2 className="mb-3 text-xl">Found Containers</h2>
            <div className="grid gap-3">
              {foundContainers.map((container) => (
                <div key={container.name} className="rounded border border-gray-200 p-3">
                  <p className="text-lg">{container.name}</p>
                  <p className="text-sm text-gray-600">Last Modified: {container.properties.lastModified}</p>
                </div>
              ))}
            </div>
          </section>
        )}

        <section className="rounded-lg bg-blue-50 p-6">
          <h2 className="mb-3 text-xl">Configuration</h2>
          <p>
            <strong>Storage Account:</strong> {account || "Not set"}
          </p>
          <p>
            <strong>SAS Token:</strong> Fetched dynamically per user ✓
          </p>
          <p>
            <strong>Containers:</strong> {containerNames.length > 0 ? containerNames.join(", ") : "Not specified"}
          </p>
        </section>

        <section className="rounded-lg bg-green-50 p-6">
          <h2 className="mb-3 text-xl">🎯 Architecture</h2>
          <p className="mb-3">
            Front-end → command bridge → <strong>native host</strong> → Azure Blob Storage
          </p>
          <ul className="space-y-1">
            <li>✅ No CORS issues</li>
            <li>✅ No browser security restrictions</li>
            <li>✅ The native host sends every request with its own HTTP client</li>
            <li>✅ Secure credential handling</li>
          </ul>
        </section>
      </div>
    </main>
  );
}

import PageFrame from "@/components/page-frame";

export default function AuthExampleSimplePage() {
  return (
    <PageFrame heading="Loading">
      <p className="text-gray-600 dark:text-gray-400">Loading…</p>
    </PageFrame>
  );
}

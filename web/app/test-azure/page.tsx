import PageFrame from "@/components/page-frame";

export default function TestAzurePage() {
  return (
    <PageFrame heading="Storage diagnostics">
      <p className="text-gray-600 dark:text-gray-400">Checks of the blob-storage connection.</p>
    </PageFrame>
  );
}

import PageFrame from "@/components/page-frame";

export default function HelpPage() {
  return (
    <PageFrame heading="Help">
      <p className="text-gray-600 dark:text-gray-400">
        The Quorvend Desktop compares a Figma design frame with a screenshot of the web page built from it.
      </p>
    </PageFrame>
  );
}
